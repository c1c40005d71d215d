#include "core/TouchLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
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
    const auto fail = [&target](int error) {
        std::fprintf(stderr, "padloom: the touch log could not be written (%s): %s\n",
                     std::strerror(error), target.c_str());
    };
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(errno);
        return;
    }
    // A recording is in the file whole or not at all: what a failed write (a full disk) left
    // of it is cut off again, so the next recording starts on a line of its own.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    int error = sized ? 0 : errno;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = put < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    if (error != 0) {
        if (sized && ::ftruncate(fd, before.st_size) != 0) {
            // The torn tail stays; the line below still says the recording was lost.
        }
        fail(error);
    }
    ::close(fd);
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
