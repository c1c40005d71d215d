#pragma once
// A JACK server of the test's own (dummy driver), so that killing it leaves the shared one
// alone.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace padloom::test {

// A JACK server of the test's own, so that killing it leaves the shared one alone.
class PrivateJackServer {
public:
    explicit PrivateJackServer(std::string name, int rate = 48000)
        : name_(std::move(name)), rate_(rate) {}
    ~PrivateJackServer() { stop(); }
    /// The sample rate of the next start.
    void setRate(int rate) { rate_ = rate; }
    /// Starts the server and waits until a client can connect. A server started right after
    /// its predecessor was killed may still find the old one's leftovers and quit; it is then
    /// started again, within the same generous deadline.
    bool start() {
        const auto deadline = std::chrono::steady_clock::now() + kStartSeconds;
        while (std::chrono::steady_clock::now() < deadline) {
            // Real-time, as users run it and as the shared test server runs (where the user
            // may not, jackd runs without).
            if (!spawn({"jackd", "-S", "-n", name_, "-d", "dummy", "-r",
                        std::to_string(rate_), "-p", "256"},
                       &pid_))
                return false;
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                if (answers()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        stop(SIGKILL);
        return false;
    }
    /// Ends the server; `signal` SIGKILL makes it die as a crashed server would.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::string& name() const { return name_; }
    /// A server name for this build folder (after the shared test server's, with `suffix`),
    /// empty when the tests' environment does not name that server. JACK's registry of
    /// servers holds eight and reuses an entry only for the same name, so a server killed
    /// outright under a name of its own (say, a process id) would keep its entry for good.
    static std::string namedAfterBuild(const std::string& suffix) {
        const char* shared = std::getenv("PADLOOM_JACK_NAME");
        return shared ? std::string(shared) + "-" + suffix : std::string();
    }

private:
    // Far beyond the second a server takes on a quiet machine: two busy cores slow it a lot.
    static constexpr std::chrono::seconds kStartSeconds{90};
    static constexpr std::chrono::seconds kProbeSeconds{15};

    static bool spawn(std::vector<std::string> args, pid_t* pid) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }

    // Asked from another process: libjack keeps process-wide state about the server, and a
    // client opened here would change what the code under test meets.
    // A probe that has not answered within its own deadline is ended and counts as no; the
    // start asks again while its deadline lasts (a probe once hung for minutes on a machine
    // starved by two test runs).
    bool answers() const {
        pid_t probe = -1;
        if (!spawn({"jack_lsp", "-s", name_}, &probe)) return false;
        const auto until = std::chrono::steady_clock::now() + kProbeSeconds;
        int status = 0;
        while (waitpid(probe, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(probe, SIGKILL);
                waitpid(probe, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string name_;
    int rate_;
    pid_t pid_ = -1;
};

} // namespace padloom::test
