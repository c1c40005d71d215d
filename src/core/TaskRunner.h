#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace padloom {

/// Runs background work (decoding, analysis, demo synthesis) on worker threads and joins
/// them all when destroyed. Tasks must not own the object that owns the runner.
class TaskRunner {
public:
    ~TaskRunner();
    /// Starts `fn` on a new worker thread. main thread only
    void run(std::function<void()> fn);
    /// Waits until every task started so far has finished. main thread only
    void waitAll();

private:
    struct Task {
        std::thread thread;
        bool done = false;
    };
    void reapFinished();

    std::mutex mutex_; // guards the done flags between workers and the main thread
    std::list<Task> tasks_;
};

} // namespace padloom
