#pragma once
// What a track remembers between loads, as the decks hold it: the cue point, the hot cues,
// the saved loops and the beat-grid nudge.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace padloom {

/// Hot cues per deck.
inline constexpr int kHotCueSlots = 4;

/// One hot cue: where it is and the colour it is drawn in.
struct HotCue {
    double position = 0;      ///< seconds
    std::uint32_t colour = 0; ///< 0xRRGGBB
    bool operator==(const HotCue&) const = default;
};

/// The colour a new hot cue of each slot gets: Mixxx's default hot cue colours (red, green,
/// celeste, yellow), so cues look alike in both programs. Cues that come with a colour (a
/// Mixxx import) keep theirs.
inline constexpr std::array<std::uint32_t, kHotCueSlots> kHotCueColours{0xC50A08, 0x32BE44, 0x42D4F4,
                                                                      0xF8D200};

/// A loop the DJ saved on the track.
struct SavedLoop {
    std::int64_t id = 0; ///< the store's number for it; 0 until the store has it
    double start = 0;    ///< seconds
    double end = 0;      ///< seconds
};

/// Everything a track remembers.
struct DeckMemory {
    std::optional<double> cuePoint;                             ///< seconds
    std::array<std::optional<HotCue>, kHotCueSlots> hotCues{};
    std::vector<SavedLoop> loops;
    double beatOffset = 0; ///< seconds added to the analysed first beat
};

} // namespace padloom
