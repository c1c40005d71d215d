#include "input/ShutdownSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace padloom::ShutdownSignals {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int readEnd = -1;
int writeEnd = -1;
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int sig) {
    // Async-signal-safe only: an atomic exchange, write(2), signal(2) and raise(3).
    const int saved = errno;
    if (pending.exchange(sig) != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

bool install() {
    if (readEnd >= 0) return true;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (const int s : kSignals)
        ok = sigaction(s, &action, nullptr) == 0 && ok;
    return ok;
}

int fd() {
    return readEnd;
}

int take() {
    unsigned char buffer[16];
    while (readEnd >= 0 && ::read(readEnd, buffer, sizeof buffer) > 0) {
    }
    return pending.exchange(0);
}

} // namespace padloom::ShutdownSignals
