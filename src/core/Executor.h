#pragma once

#include <functional>

namespace padloom {

/// Runs work on the main thread. The Qt app posts through a queued call; tests and the
/// snapshot writer keep a plain queue that they drain themselves.
class Executor {
public:
    virtual ~Executor() = default;
    /// Schedules `fn` to run on the main thread later. any thread
    virtual void post(std::function<void()> fn) = 0;
};

} // namespace padloom
