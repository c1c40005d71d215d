#include "core/TaskRunner.h"

namespace padloom {

TaskRunner::~TaskRunner() { waitAll(); }

void TaskRunner::run(std::function<void()> fn) {
    reapFinished();
    std::lock_guard lock(mutex_);
    auto& task = tasks_.emplace_back();
    task.thread = std::thread([this, &task, fn = std::move(fn)] {
        fn();
        std::lock_guard done(mutex_);
        task.done = true;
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
