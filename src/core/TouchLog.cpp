#include "core/TouchLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>

namespace padloom {

void TouchLog::begin(double time, const std::vector<std::string>& header) {
    lines.clear();
    start = time;
    char stamp[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &utc);
    lines.push_back(std::string("# session ") + stamp);
    for (const auto& h : header) lines.push_back("# " + h);
}

void TouchLog::flush() {
    // The framing alone (session line and a short header) is not worth a write; the lines
    // stay until the next begin discards them.
    if (lines.size() <= 3) return;
    std::vector<std::string> recording;
    recording.swap(lines);
    appendRecording(file.empty() ? url() : file, recording);
}

void TouchLog::appendRecording(const std::filesystem::path& target,
                               const std::vector<std::string>& recording) {
    std::string text;
    for (const auto& l : recording) {
        text += l;
        text += '\n';
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(target, ec);
    if (!ec && size > kMaxFileBytes) std::filesystem::remove(target, ec);
    std::ofstream out(target, std::ios::binary | std::ios::app);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::filesystem::path TouchLog::pathFor(const char* stateHome, const char* home) {
    std::filesystem::path base;
    if (stateHome && *stateHome == '/') {
        base = stateHome;
    } else {
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "state";
    }
    return base / "Padloom" / "touches.log";
}

const std::filesystem::path& TouchLog::url() {
    static const std::filesystem::path path = [] {
        auto p = pathFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        return p;
    }();
    return path;
}

} // namespace padloom
