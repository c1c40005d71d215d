#include "record/CueSheet.h"

#include <cmath>
#include <cstdio>

namespace padloom {
namespace {

constexpr int kFramesPerSecond = 75; // a cue sheet's time unit is a CD frame, 1/75 s

// Double quotes end a field in a cue sheet and have no escape: they become single quotes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? '\'' : (c == '\n' || c == '\r' ? ' ' : c);
    return out + "\"";
}

} // namespace

CueSheet::CueSheet(std::string fileName, double rate, std::string date)
    : fileName_(std::move(fileName)), rate_(rate), date_(std::move(date)) {}

std::string CueSheet::time(std::uint64_t frame, double rate) {
    // Floor: an entry never points past the moment it stands for.
    const auto cd = static_cast<std::uint64_t>(std::floor(static_cast<double>(frame) * kFramesPerSecond / rate));
    char out[48];
    std::snprintf(out, sizeof out, "%02llu:%02llu:%02llu",
                  static_cast<unsigned long long>(cd / (60 * kFramesPerSecond)),
                  static_cast<unsigned long long>(cd / kFramesPerSecond % 60),
                  static_cast<unsigned long long>(cd % kFramesPerSecond));
    return out;
}

std::string CueSheet::text() const {
    std::string out;
    out += "REM DATE " + date_ + "\n";
    out += "PERFORMER \"Padloom\"\n";
    out += std::string("TITLE \"") + kTitle + "\"\n";
    out += "FILE " + quoted(fileName_) + " WAVE\n";
    const auto gapLine = [&](const Gap& g) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", g.seconds);
        return "REM GAP " + time(g.frame, rate_) + " " + seconds + " s " + quoted(g.reason) + "\n";
    };
    // Gaps before the first track stand alone; each later one goes with the track it falls in.
    std::size_t g = 0;
    const auto gapsBefore = [&](std::uint64_t frame, const char* indent) {
        for (; g < gaps_.size() && gaps_[g].frame < frame; ++g) out += indent + gapLine(gaps_[g]);
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        gapsBefore(e.frame, i == 0 ? "" : "    ");
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        out += std::string("  TRACK ") + number + " AUDIO\n";
        out += "    TITLE " + quoted(e.title.empty() ? "Unknown track" : e.title) + "\n";
        if (!e.artist.empty()) out += "    PERFORMER " + quoted(e.artist) + "\n";
        out += "    REM DECK " + std::to_string(e.deck + 1) + "\n";
        out += "    INDEX 01 " + time(e.frame, rate_) + "\n";
    }
    gapsBefore(UINT64_MAX, entries_.empty() ? "" : "    ");
    return out;
}

} // namespace padloom
