#include "core/TaskRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace padloom {
namespace {

using namespace std::chrono_literals;

// Far longer than any wait below can take on a busy machine; reaching it means a wait
// missed the event it was for.
constexpr auto kGuard = 30s;

/// A condition a task blocks on until the test opens it, as a read in the kernel that never
/// returns by itself.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(TaskRunnerTest, ABoundedWaitNamesTheTaskStillRunningAndWaitAllJoinsItOnceItEnds) {
    TaskRunner runner;
    Gate stuck, quickDone;
    std::atomic<bool> stuckEnded{false};
    runner.run([&] {
        stuck.pass();
        stuckEnded = true;
    }, "/mnt/hung/a.flac");
    runner.run([&] { quickDone.open(); }, "/music/b.flac");
    quickDone.pass();

    // The quick task's end is marked just after it opened the gate; the stuck one stays
    // reported however often the wait runs out.
    std::vector<std::string> running = runner.waitFor(10ms);
    const auto start = std::chrono::steady_clock::now();
    while (running.size() > 1 && std::chrono::steady_clock::now() - start < kGuard)
        running = runner.waitFor(10ms);
    EXPECT_EQ(running, std::vector<std::string>{"/mnt/hung/a.flac"});
    EXPECT_FALSE(stuckEnded);

    stuck.open();
    runner.waitAll();
    EXPECT_TRUE(stuckEnded);
    EXPECT_TRUE(runner.waitFor(0s).empty());
}

// The wait ends when the last task does, not when the limit runs out.
TEST(TaskRunnerTest, ABoundedWaitReturnsAsSoonAsEveryTaskHasEnded) {
    TaskRunner runner;
    Gate gate;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) runner.run([&] {
        gate.pass();
        ++ended;
    }, "task");
    std::thread opener([&] { gate.open(); });
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> running = runner.waitFor(2 * kGuard);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGuard);
    EXPECT_TRUE(running.empty());
    EXPECT_EQ(ended, 3);
    opener.join();
}

} // namespace
} // namespace padloom
