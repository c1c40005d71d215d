#pragma once
// The real program in a window on a private X server: started with a trace of its state on
// standard output, followed line by line, and stopped by a signal or a key.

#include "support/LineReader.h"
#include "support/PrivateLibrary.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace padloom::test {

/// How long the program may take to come up with both decks loaded: a deadline, never a wait.
/// On two busy cores, running other tests beside it, the demo decks took over 30 s.
constexpr double kStartGuardSeconds = 120;

/// Runs a shell command; its standard output, trailing newline removed.
inline std::string shellOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

/// How long one xdotool command may wait (for a window to show, or to take the focus).
inline constexpr int kXdotoolSeconds = 20;

/// Runs xdotool with `args` on `display`; its output. Its waits end after kXdotoolSeconds, so a
/// window that never shows or never takes the focus fails the test's next wait with the
/// program's transcript in place of hanging the test until CTest kills it.
inline std::string xdotool(const std::string& display, const std::string& args) {
    return shellOutput("DISPLAY=" + display + " timeout " + std::to_string(kXdotoolSeconds) + " xdotool " + args +
                       " 2>/dev/null");
}

/// Raises the program's main window and gives it the keyboard; its id, or empty when no such
/// window showed.
inline std::string focusMainWindow(const std::string& display) {
    const std::string all = xdotool(display, "search --sync --onlyvisible --name '^Padloom$'");
    const std::string window = all.substr(0, all.find('\n'));
    if (window.empty()) return window;
    xdotool(display, "windowactivate --sync " + window);
    xdotool(display, "windowfocus --sync " + window);
    return window;
}

/// CPU seconds (user + system) a process has used so far; -1 when it cannot be read. With
/// `thread`, only that thread of the process.
inline double cpuSeconds(pid_t pid, pid_t thread = 0) {
    const std::string path = "/proc/" + std::to_string(pid) +
                             (thread ? "/task/" + std::to_string(thread) : "") + "/stat";
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class AppProcess {
  public:
    /// Starts the program on `display` with `env` added (NAME=value each, which may also
    /// replace the display settings) and `args` on its command line; its state changes are
    /// printed to a pipe this object reads. With `errorFile`, its standard error goes there.
    AppProcess(const std::string& display, const std::vector<std::string>& env,
               const std::vector<std::string>& args = {}, const std::string& errorFile = {}) {
        std::vector<char*> argv{const_cast<char*>(PADLOOM_BINARY)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            if (!errorFile.empty()) {
                const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (err >= 0) ::dup2(err, 2);
            }
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("PADLOOM_PRINT_STATE", "1", 1);
            ::unsetenv("WAYLAND_DISPLAY");
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            ::execv(PADLOOM_BINARY, argv.data());
            std::_Exit(127);
        }
        ::close(out[1]);
        output_.attach(out[0]);
    }
    ~AppProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_; }

    /// Waits up to `seconds` for a printed line equal to `line` that no earlier wait took;
    /// lines may come in any order.
    bool waitForLine(const std::string& line, double seconds) {
        return !waitForPrefix(line, seconds, true).empty();
    }
    /// Waits up to `seconds` until the newest printed line that starts with `prefix` is
    /// `line`: for a state that may change back and forth, where an older line says nothing.
    bool waitForLatest(const std::string& prefix, const std::string& line, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::vector<std::string>& lines = output_.lines();
            for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
                if (it->rfind(prefix, 0) != 0) continue;
                if (*it == line) return true;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !output_.readMore(static_cast<int>(left.count())))
                return false;
        }
    }
    /// Waits up to `seconds` for a printed line that starts with `prefix` (or, with `whole`,
    /// equals it) and that no earlier wait took; the line, or empty after the deadline.
    std::string waitForPrefix(const std::string& prefix, double seconds, bool whole = false) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::vector<std::string>& lines = output_.lines();
            used_.resize(lines.size(), false);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const bool match = whole ? lines[i] == prefix : lines[i].rfind(prefix, 0) == 0;
                if (!used_[i] && match) {
                    used_[i] = true;
                    return lines[i];
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !output_.readMore(static_cast<int>(left.count())))
                return {};
        }
    }
    /// Every line printed so far, joined, for failure messages.
    std::string transcript() const { return output_.transcript(); }

    /// Waits up to `seconds` for the program to end; its exit status, or -1 (still running
    /// or killed by a signal).
    int waitForExit(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(20000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    LineReader output_;
    std::vector<bool> used_;
};

/// The environment of a run without an audio device: the JACK output is asked for and fails
/// at once, as no server of that name runs; MIDI likewise. The track library is one of its own.
inline std::vector<std::string> silentEnvironment(const std::string& home) {
    const std::string absent = "padloom-absent-" + std::to_string(::getpid());
    std::vector<std::string> env{"PADLOOM_AUDIO_API=jack",
                                 "PADLOOM_MIDI_API=jack",
                                 "JACK_NO_START_SERVER=1",
                                 "JACK_DEFAULT_SERVER=" + absent,
                                 "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_STATE_HOME=" + home + "/state",
                                 "XDG_RUNTIME_DIR=" + home};
    for (std::string& setting : privateLibraryEnvironment(home)) env.push_back(std::move(setting));
    return env;
}

} // namespace padloom::test
