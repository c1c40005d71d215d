#include "core/TaskRunner.h"

#include <algorithm>

namespace padloom {

TaskRunner::~TaskRunner() { waitAll(); }

void TaskRunner::run(std::function<void()> fn, std::string what) {
    reapFinished();
    std::lock_guard lock(mutex_);
    auto& task = tasks_.emplace_back();
    task.what = std::move(what);
    task.thread = std::thread([this, &task, fn = std::move(fn)] {
        fn();
        std::lock_guard done(mutex_);
        task.done = true;
        finished_.notify_all();
    });
}

void TaskRunner::waitAll() {
    std::list<Task> all;
    {
        std::lock_guard lock(mutex_);
        all.splice(all.end(), tasks_);
    }
    for (auto& t : all) t.thread.join();
}

std::vector<std::string> TaskRunner::waitFor(std::chrono::steady_clock::duration limit) {
    std::vector<std::string> running;
    {
        std::unique_lock lock(mutex_);
        finished_.wait_for(lock, limit, [this] {
            return std::all_of(tasks_.begin(), tasks_.end(), [](const Task& t) { return t.done; });
        });
        for (const auto& t : tasks_)
            if (!t.done) running.push_back(t.what);
    }
    reapFinished();
    return running;
}

void TaskRunner::reapFinished() {
    std::list<Task> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), tasks_, it);
            it = next;
        }
    }
    for (auto& t : finished) t.thread.join();
}

} // namespace padloom
