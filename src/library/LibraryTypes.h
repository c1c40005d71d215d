#pragma once
// The plain records the library hands to the window and takes from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace padloom::library {

/// A track's row in the library, as the browser lists it.
struct TrackRow {
    std::int64_t id = 0;
    std::string path;
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    double duration = 0;            ///< seconds, 0 when unknown
    std::optional<double> bpm;      ///< from the tags, the analysis or an import
    std::string key;                ///< musical key when known ("Am", "8A"), else empty
    std::int64_t dateAdded = 0;     ///< Unix seconds
    std::optional<std::int64_t> lastPlayed; ///< Unix seconds
    bool missing = false;           ///< the file was not found by the last scan
    bool analysed = false;          ///< an analysis of the current analyser version is stored
};

/// Columns the browser sorts by.
enum class SortColumn { title, artist, bpm, duration, key, dateAdded, lastPlayed };

/// What the browser shows: the words typed, a crate or the session's history, the order.
struct SearchQuery {
    std::string text;                  ///< words as typed; each matches a word's beginning
    SortColumn sort = SortColumn::artist;
    bool descending = false;
    std::optional<std::int64_t> crate; ///< only this crate's tracks
    bool sessionHistory = false;       ///< only tracks played in this session, last first
    int limit = 500;                   ///< rows at most (the browser pages)
};

/// One of a track's four hot cues.
struct HotCue {
    double position = 0;      ///< seconds
    std::uint32_t colour = 0; ///< 0xRRGGBB
};

/// A loop the DJ saved on a track.
struct SavedLoop {
    std::int64_t id = 0;
    double start = 0; ///< seconds
    double end = 0;   ///< seconds
    std::string name;
};

inline constexpr int kHotCueCount = 4;

/// What a track remembers between loads.
struct TrackMemory {
    std::optional<double> cuePoint;                            ///< seconds
    std::array<std::optional<HotCue>, kHotCueCount> hotCues{};
    std::vector<SavedLoop> loops;
    double beatOffset = 0; ///< seconds added to the analysed first beat (the beat-grid nudge)
};

/// A crate (playlist) the user made.
struct Crate {
    std::int64_t id = 0;
    std::string name;
    int trackCount = 0;
};

/// A track's analysis as the library stores it, independent of the analyser's own types.
struct StoredAnalysis {
    std::int64_t count = 0;             ///< band points (150 per second)
    std::vector<float> low, mid, high;  ///< band envelopes
    std::vector<float> ovLow, ovMid, ovHigh; ///< overviews
    double duration = 0;                ///< seconds
    std::optional<double> bpm;
    double firstBeat = 0;               ///< seconds
    float gain = 1.0f;                  ///< playback trim
};

} // namespace padloom::library
