#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace padloom {

/// Runs background work (decoding, analysis, demo synthesis) on worker threads and joins
/// them all when destroyed. Tasks must not own the object that owns the runner.
class TaskRunner {
public:
    ~TaskRunner();
    /// Starts `fn` on a new worker thread; `what` names its work (a file's path) for a
    /// report of tasks that do not finish. main thread only
    void run(std::function<void()> fn, std::string what = {});
    /// Waits until every task started so far has finished. main thread only
    void waitAll();
    /// Waits at most `limit` for every task started so far and joins those that finished.
    /// Returns what the tasks still running do; they stay with the runner, and waitAll
    /// still joins them. main thread only
    std::vector<std::string> waitFor(std::chrono::steady_clock::duration limit);

private:
    struct Task {
        std::thread thread;
        std::string what;
        bool done = false;
    };
    void reapFinished();

    std::mutex mutex_; // guards the done flags between workers and the main thread
    std::condition_variable finished_; // a task set its done flag
    std::list<Task> tasks_;
};

} // namespace padloom
