#pragma once
// A private Xvfb server for one test: it picks a free display number itself (-displayfd),
// and is stopped when the test ends.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace padloom::test {

class XvfbServer {
  public:
    /// A server with one screen of `screen` (width x height x depth).
    explicit XvfbServer(const char* screen = "640x480x24") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ends[1], 3); // a fixed number, not closed on exec
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            // -noreset: an X server resets when its last client leaves, and refuses
            // connections meanwhile; a test that closes one connection and opens the next
            // would otherwise race that reset.
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen",
                     "0", screen, static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(ends[1]);
        std::string number;
        pollfd p{ends[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&p, 1, 10000) == 1) {
            char c = 0;
            if (::read(ends[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(ends[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XvfbServer() { stop(); }
    /// Ends the server (as when a display goes away under its clients) and waits for it.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// The server's process.
    pid_t pid() const { return pid_; }
    /// ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

    /// Runs xdotool with `args` on this display; true when it succeeded.
    bool xdotool(const std::string& args) const {
        const std::string command = "DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace padloom::test
