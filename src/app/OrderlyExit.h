#pragma once

#include <functional>

namespace padloom {

/// Runs a shutdown when the process is ended by exit() from inside the event loop, which
/// skips every destructor on the way: Qt ends the program that way when the X server goes
/// away. The audio stream must still close in order, as on a signal (a JACK client that
/// vanishes while connected stalls a synchronous server). One at a time; a normal return
/// destroys the guard first, and then nothing runs at exit. main thread only
class OrderlyExit {
  public:
    explicit OrderlyExit(std::function<void()> shutdown);
    ~OrderlyExit();
    OrderlyExit(const OrderlyExit&) = delete;
    OrderlyExit& operator=(const OrderlyExit&) = delete;
};

} // namespace padloom
