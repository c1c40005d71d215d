#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace padloom {

/// Diagnostic lines of one pad-mode recording, collected in memory and appended to the touch
/// log file in one write when the recording ends. A recording that cannot be written (a full
/// disk, a folder where the file should be) is dropped whole, said in one line on standard
/// error.
class TouchLog {
public:
    /// Starts a recording at `time` (uptime seconds) with the given header lines, discarding
    /// anything not yet written.
    void begin(double time, const std::vector<std::string>& header);
    /// Appends the recording to the file when it holds more than its framing lines.
    void flush();

    /// The log file: $XDG_STATE_HOME/Padloom/touches.log, else ~/.local/state/Padloom/…
    /// Computed once; computing it creates the folder (failures ignored).
    static const std::filesystem::path& url();
    /// The same rule for a given environment, without caching (used by url() and tests).
    static std::filesystem::path pathFor(const char* stateHome, const char* home);
    /// Writes `lines` to `file` as one recording (the size rule and failures included).
    static void appendRecording(const std::filesystem::path& file, const std::vector<std::string>& lines);

    std::vector<std::string> lines; ///< not yet written, oldest first, without line ends
    double start = 0;               ///< uptime seconds at begin

    static constexpr std::size_t kMaxLines = 60000;
    static constexpr std::uintmax_t kMaxFileBytes = 8'000'000;

    /// Where flush() writes; defaults to url(). Tests point it into a temporary folder.
    std::filesystem::path file;
};

} // namespace padloom
