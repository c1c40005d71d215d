#include "dsp/RecordTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace padloom {
namespace {

// A render thread hands blocks of every size to the tap as fast as it can, each frame
// carrying its own number; a writer reads them, sometimes falling far behind, over several
// recordings. Every recording must read the numbers in order, with gaps exactly where an
// overrun event says and exactly as long, and start after its arm: nothing of an earlier
// recording, nothing doubled. The thread sanitizer watches the hand-over.
TEST(RecordTapStressTest, FramesArriveInOrderWithEveryLossMarkedAcrossRecordings) {
    MixerDSP mixer(48000);
    RecordTap tap;
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> produced{0}; // the number of the next frame the renderer makes
    std::thread render([&] {
        std::vector<float> left(512), right(512);
        std::uint32_t next = 0, seed = 1;
        while (!stop.load(std::memory_order_relaxed)) {
            seed = seed * 1664525u + 1013904223u;
            const int n = 1 + static_cast<int>(seed >> 23); // 1 … 512
            for (int i = 0; i < n; ++i) {
                // Below 2^24 a float holds every whole number exactly.
                left[static_cast<std::size_t>(i)] = static_cast<float>((next + static_cast<std::uint32_t>(i)) & 0xffffff);
                right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
            }
            tap.capture(mixer, 1, left.data(), right.data(), n);
            next += static_cast<std::uint32_t>(n);
            produced.store(next, std::memory_order_release);
        }
    });

    std::vector<float> buffer(2 * 8192);
    std::uint64_t totalDropped = 0, totalRead = 0;
    for (int recording = 0; recording < 6; ++recording) {
        SCOPED_TRACE("recording " + std::to_string(recording));
        const std::uint32_t armedAt = produced.load(std::memory_order_acquire);
        tap.arm();
        std::uint64_t frame = 0; // recording frame of the next read
        std::int64_t expected = -1;
        std::vector<RecordTap::Event> overruns;
        std::size_t nextOverrun = 0;
        std::uint64_t lost = 0;
        std::size_t errors = 0;
        for (int round = 0; round < 400 && errors == 0; ++round) {
            // Every 50th round the writer stalls until the ring has certainly overflowed.
            if (round % 50 == 25) {
                const std::uint32_t from = produced.load(std::memory_order_acquire);
                while (produced.load(std::memory_order_acquire) - from < RecordTap::kCapacityFrames + 4096)
                    std::this_thread::yield();
            }
            const std::size_t n = tap.read(buffer.data(), 8192);
            // Events after frames: an overrun's event is posted before the frames after it, so
            // it is in reach once they are.
            RecordTap::Event e;
            while (tap.nextEvent(e))
                if (e.kind == RecordTap::Event::Kind::overrun) overruns.push_back(e);
            for (std::size_t i = 0; i < n; ++i, ++frame) {
                auto value = static_cast<std::int64_t>(buffer[2 * i]);
                if (buffer[2 * i + 1] != -buffer[2 * i]) ++errors;
                if (expected < 0) {
                    // The first frame was rendered after the arm.
                    if (((value - static_cast<std::int64_t>(armedAt & 0xffffff)) & 0xffffff) > 0x7fffff) ++errors;
                } else {
                    std::int64_t jump = 0;
                    if (nextOverrun < overruns.size() && overruns[nextOverrun].frame == frame) {
                        jump = static_cast<std::int64_t>(overruns[nextOverrun].dropped);
                        lost += overruns[nextOverrun].dropped;
                        ++nextOverrun;
                    }
                    if (value != ((expected + jump) & 0xffffff) && errors++ == 0)
                        ADD_FAILURE() << "frame " << frame << ": " << value << " after " << expected - 1 << " (jump " << jump
                                      << "; overruns " << overruns.size() << ", next at "
                                      << (nextOverrun < overruns.size() ? static_cast<long long>(overruns[nextOverrun].frame) : -1LL) << ")";
                }
                expected = (value + 1) & 0xffffff;
            }
        }
        tap.disarm();
        EXPECT_EQ(errors, 0u);
        EXPECT_GT(frame, 0u);
        EXPECT_GT(lost, 0u) << "the stalls overflowed the ring";
        EXPECT_LE(lost, tap.framesDropped()); // the last loss may not be reported yet
        totalDropped += lost;
        totalRead += frame;
    }
    stop.store(true);
    render.join();
    std::printf("Record tap stress: %llu frames read in order, %llu lost at marked places\n",
                static_cast<unsigned long long>(totalRead), static_cast<unsigned long long>(totalDropped));
}

} // namespace
} // namespace padloom
