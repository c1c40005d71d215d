// One thread renders without pause while the main thread drives the model the way a user
// would: track swaps through the graveyard, seeks, scratches, knob turns, play and loops.
// Run under ThreadSanitizer this proves the shared-record protocol free of data races.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace padloom {
namespace {

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TEST(ModelStressTest, RenderingWhileTheMainThreadDrivesTheDecks) {
    auto model = AppModel::create();
    const double sine = 2 * 3.14159265358979 * 220 / 44100;
    auto tone = [&](std::int64_t i) { return static_cast<float>(0.5 * std::sin(sine * i)); };
    model->install(0, test::makeTrack(4.0, 44100, 120.0, 0.0, tone));
    model->install(1, test::makeTrack(3.0, 48000, 126.0, 0.1, tone));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        while (!stop.load(std::memory_order_relaxed)) {
            model->mixer().render(256, left.data(), right.data());
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double start = wallSeconds();
    int step = 0;
    std::size_t freed = 0; // replaced buffers the graveyard let go while rendering went on
    // Model time is wall time: a replaced buffer is freed only once the render thread has
    // acknowledged the swap and three seconds have passed. The run goes on until enough steps
    // are done and buffers have been freed under the render thread, however slow the machine;
    // the deadline only guards against a hang.
    constexpr int kSteps = 1000;
    constexpr double kGuardSeconds = 300;
    while ((step < kSteps || freed < 2 || blocks.load() < 100) &&
           wallSeconds() - start < kGuardSeconds) {
        const int d = step % 2;
        switch (step % 9) {
        case 0: model->togglePlay(d); break;
        case 1: model->seek(d, unit(rng) * 5 - 0.5); break;
        case 2: model->scratchBegin(d); break;
        case 3: model->scratchMove(d, unit(rng) - 0.5, 0.008); break;
        case 4: model->scratchEnd(d); break;
        case 5: model->setRaw(ControlID::filter(d), unit(rng)); break;
        case 6: model->setRaw(ControlID::eqLow(d), unit(rng)); break;
        case 7: model->toggleLoop(d); break;
        case 8:
            if (step % 45 == 8) model->install(d, test::makeTrack(1.0 + unit(rng) * 3, 44100, 124.0, 0.0, tone));
            break;
        }
        const std::size_t buried = model->graveyard().size();
        model->frame({1440, 900}, wallSeconds());
        if (model->graveyard().size() < buried) freed += buried - model->graveyard().size();
        for (int k = 0; k < 2; ++k) {
            const Deck& D = model->deck(k);
            EXPECT_GE(D.pos, 0.0);
            EXPECT_LE(D.pos, D.duration() + 1e-9);
        }
        ++step;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 100);
    EXPECT_GE(step, kSteps);
    EXPECT_GE(freed, 2u) << "no replaced buffer was freed while the render thread ran";
}

} // namespace
} // namespace padloom
