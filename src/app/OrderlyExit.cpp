#include "app/OrderlyExit.h"

#include <cstdlib>
#include <utility>

namespace padloom {
namespace {

std::function<void()>& pending() {
    static std::function<void()> shutdown;
    return shutdown;
}

extern "C" void runPending() {
    // Taken first, so a second exit() from inside the shutdown cannot run it again.
    const std::function<void()> shutdown = std::exchange(pending(), nullptr);
    if (shutdown) shutdown();
}

} // namespace

OrderlyExit::OrderlyExit(std::function<void()> shutdown) {
    // Registered after the function-local record above exists, so it runs before that
    // record is destroyed at exit.
    static const bool registered = (pending(), std::atexit(runPending) == 0);
    (void)registered;
    pending() = std::move(shutdown);
}

OrderlyExit::~OrderlyExit() {
    pending() = nullptr;
}

} // namespace padloom
