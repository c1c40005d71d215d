#pragma once
// A helper program a test starts (a compositor, a bus, a stand-in service): its standard
// output is followed line by line, and it is stopped when the object goes.

#include "support/LineReader.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace padloom::test {

class ChildProcess {
  public:
    /// Runs `argv` (looked up on PATH) with `env` added (NAME=value each) and the names in
    /// `unset` removed; standard error goes to `errorFile`.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& errorFile = "/dev/null",
                 const std::vector<std::string>& unset = {}) {
        int out[2], in[2];
        if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) return;
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
            for (const std::string& name : unset)
                ::unsetenv(name.c_str());
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            std::_Exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        output_.attach(out[0]);
        in_ = in[1];
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    /// Writes one line to the program's standard input.
    bool writeLine(const std::string& line) {
        const std::string text = line + "\n";
        return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    /// Ends the program (SIGTERM) and waits for it.
    void stop() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        output_.close();
    }

    /// Waits up to `seconds` for a line starting with `prefix`, after the line the last wait
    /// returned; the whole line.
    std::optional<std::string> waitForLine(const std::string& prefix, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::vector<std::string>& lines = output_.lines();
            for (std::size_t i = taken_; i < lines.size(); ++i) {
                if (lines[i].rfind(prefix, 0) == 0) {
                    taken_ = i + 1;
                    return lines[i];
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !output_.readMore(static_cast<int>(left.count())))
                return std::nullopt;
        }
    }
    /// Every line so far, for failure messages.
    std::string transcript() const { return output_.transcript(); }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    LineReader output_;
    std::size_t taken_ = 0;
};

/// A private session bus: its own dbus-daemon, listening in `folder`.
class PrivateBus {
  public:
    explicit PrivateBus(const std::string& folder)
        : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                   "--address=unix:dir=" + folder}) {
        if (auto line = daemon_.waitForLine("unix:", 20)) address_ = *line;
    }
    /// The bus address, empty when the daemon did not start.
    const std::string& address() const { return address_; }

  private:
    ChildProcess daemon_;
    std::string address_;
};

} // namespace padloom::test
