#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace padloom {

/// The cue sheet written beside a recording: one track per entry, each as it became audible
/// in the master, and a remark for every stretch the recording lost or the output was silent.
class CueSheet {
public:
    /// A track that became audible at `frame`.
    struct Entry {
        std::uint64_t frame = 0;
        int deck = 0; ///< 0 or 1; shown as 1 or 2
        std::string title;
        std::string artist;
    };
    /// A gap at `frame`: `seconds` long, for `reason`.
    struct Gap {
        std::uint64_t frame = 0;
        double seconds = 0;
        std::string reason;
    };

    /// A sheet for `fileName` (the recording beside it) at `rate` Hz, dated `date` (YYYY-MM-DD).
    CueSheet(std::string fileName, double rate, std::string date);

    void add(Entry entry) { entries_.push_back(std::move(entry)); }
    void add(Gap gap) { gaps_.push_back(std::move(gap)); }
    /// Points the sheet at another file name (a recording saved again elsewhere).
    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Gap>& gaps() const { return gaps_; }

    /// The sheet's text.
    std::string text() const;
    /// `frame` at `rate` as a cue sheet time, MM:SS:FF in 1/75 s (minutes past 99 go on).
    static std::string time(std::uint64_t frame, double rate);

    /// The title every recording carries.
    static constexpr const char* kTitle = "Padloom mix";

private:
    std::string fileName_;
    double rate_;
    std::string date_;
    std::vector<Entry> entries_;
    std::vector<Gap> gaps_;
};

} // namespace padloom
