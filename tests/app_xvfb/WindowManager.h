#pragma once
// A real window manager (Openbox) on a private X server, so that windows get frames, are
// placed and take focus as on a desktop.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace padloom::test {

class WindowManager {
  public:
    /// Starts Openbox on `display`; `marker` is a file path it touches once it manages the
    /// screen.
    WindowManager(const std::string& display, const std::string& marker) {
        ::unlink(marker.c_str());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            const std::string startup = "touch " + marker;
            ::execlp("openbox", "openbox", "--startup", startup.c_str(),
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        struct stat st {};
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::stat(marker.c_str(), &st) == 0) {
                running_ = true;
                break;
            }
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    /// Whether it started and manages the screen.
    bool running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
};

} // namespace padloom::test
