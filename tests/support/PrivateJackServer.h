#pragma once
// A JACK server of the test's own (dummy driver), so that killing it leaves the shared one
// alone.

#include <jack/jack.h>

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
    bool start() {
        std::vector<std::string> args = {"jackd", "-S", "-n", name_, "--no-realtime",
                                         "-d", "dummy", "-r", std::to_string(rate_), "-p", "256"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        for (int i = 0; i < 600; ++i) {
            if (jack_client_t* c = jack_client_open("padloom-probe", JackNoStartServer, nullptr)) {
                jack_client_close(c);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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

private:
    std::string name_;
    int rate_;
    pid_t pid_ = -1;
};

} // namespace padloom::test
