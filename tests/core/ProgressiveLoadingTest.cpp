// The model's side of a track that plays while it is still being decoded, driven by a
// scripted loader that decodes only as far as the test lets it.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "support/MixerRun.h"
#include "tracks/TrackLoadError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace padloom {
namespace {

constexpr double kRate = 48000;
constexpr std::int64_t kWhole = 10 * 48000;
constexpr auto kGuard = std::chrono::seconds(30); // a deadline against hangs only

// How far the scripted decoder may go; the test opens it step by step.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t allowed = static_cast<std::int64_t>(kRate); // the first second
    bool finish = false;
    bool exited = false;
    TrackBufferPtr buffer;

    void allow(std::int64_t frames, bool last = false) {
        {
            const std::lock_guard lock(mutex);
            allowed = frames;
            finish = last;
        }
        changed.notify_all();
    }
    bool waitForExit() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kGuard, [&] { return exited; });
    }
};

// Decodes a 10-second tone into a reserved buffer as the gate allows, like the real loader:
// playable after the first second, then the finished track with its tempo.
LoadedTrack scriptedLoad(Gate& gate, const LoadProgress& progress) {
    auto buffer = TrackBuffer::reserve(kWhole + 4096, kRate, kWhole);
    {
        const std::lock_guard lock(gate.mutex);
        gate.buffer = buffer;
    }
    std::int64_t written = 0;
    const auto decodeTo = [&](std::int64_t n) {
        for (; written < n; ++written)
            buffer->left[written] = buffer->right[written] = 0.3f * ((written / 48) % 2 ? 1.0f : -1.0f);
        buffer->publish(n - TrackBuffer::kGuardFrames);
    };
    const auto partial = [&](double analysed) {
        auto wave = test::makeTrack(10, kRate, std::nullopt).wave;
        auto copy = std::make_shared<Waveform>(*wave);
        copy->analysed = analysed;
        return copy;
    };
    bool handedOut = false;
    const auto finished = [&] {
        const std::lock_guard lock(gate.mutex);
        gate.exited = true;
        gate.changed.notify_all();
    };
    try {
        for (;;) {
            std::int64_t allowed = 0;
            bool finish = false;
            {
                std::unique_lock lock(gate.mutex);
                // The cancel flag has no signal of its own: look again now and then.
                gate.changed.wait_for(lock, std::chrono::milliseconds(1),
                                      [&] { return gate.allowed > written || gate.finish; });
                allowed = gate.allowed;
                finish = gate.finish;
            }
            if (progress.cancelled()) throw LoadCancelled();
            decodeTo(std::min(allowed, kWhole));
            if (!handedOut) {
                handedOut = true;
                progress.playable({buffer, partial(1.0), "Long Mix", "DJ"});
            }
            if (finish) break;
        }
        buffer->complete(written);
        finished();
        return LoadedTrack{buffer, test::makeTrack(10, kRate, 124.0, 0.25).wave, "Long Mix", "DJ"};
    } catch (...) {
        buffer.reset(); // nothing of a called-off load outlives its thread
        finished();
        throw;
    }
}

// A load whose decoder is through before the main thread takes its playable track: the buffer
// handed out is whole already, its analysis still partial; the finished analysis follows.
LoadedTrack quickLoad(const LoadProgress& progress) {
    LoadedTrack whole = test::makeTrack(10, kRate, 128.0, 0.1, {}, "Quick");
    auto partial = std::make_shared<Waveform>(*whole.wave);
    partial->bpm.reset();
    partial->firstBeat = 0;
    partial->analysed = 1.0;
    progress.playable({whole.buffer, partial, whole.title, whole.artist});
    return whole;
}

class ProgressiveLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppModel::Services services;
        services.executor = &executor;
        services.loadFile = [this](const std::string& path, const LoadProgress& progress) {
            if (path == "short.wav") return test::makeTrack(5, kRate, 120.0, 0, {}, "Short");
            if (path == "quick.mp3") return quickLoad(progress);
            return scriptedLoad(path == "second.mp3" ? second : first, progress);
        };
        model = AppModel::create(false, std::move(services));
    }
    void TearDown() override {
        first.allow(kWhole, true);
        second.allow(kWhole, true);
    }
    // Runs what the loads hand to the main thread until `done` holds (or the guard passes).
    template <typename F> bool settleUntil(F done) {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (!done()) {
            if (executor.drain() == 0) std::this_thread::yield();
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }
    // Renders `seconds` of audio in display frames, as the app would.
    void play(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            test::advance(model->mixer(), 800);
            clock += 1.0 / 60;
            model->frame({1440, 900}, clock);
        }
    }
    Gate first, second;
    test::QueueExecutor executor;
    std::shared_ptr<AppModel> model;
    double clock = 100;
};

TEST_F(ProgressiveLoadingTest, PlayableAfterTheFirstSecondThenPlayingAndSeekingDuringTheLoad) {
    model->load("long.flac", 0);
    const Deck& D = model->deck(0);
    ASSERT_TRUE(settleUntil([&] { return D.track != nullptr; }));
    EXPECT_FALSE(D.loading);
    EXPECT_TRUE(D.filling());
    EXPECT_EQ(D.title, "Long Mix");
    EXPECT_DOUBLE_EQ(D.duration(), 10.0); // the announced length, not the decoded one
    EXPECT_FALSE(D.bpm());

    model->togglePlay(0);
    play(0.5);
    EXPECT_GT(D.pos, 0.4);
    // Past the decoded part: the deck waits at the sought place.
    model->seek(0, 7.0);
    play(0.5);
    EXPECT_DOUBLE_EQ(D.pos, 7.0);
    EXPECT_TRUE(D.playing);
    EXPECT_EQ(D.shared.rate.load(), 0.0); // still, and so silent
    // The decoder gets past it: playback goes on from there.
    first.allow(9 * static_cast<std::int64_t>(kRate));
    ASSERT_TRUE(settleUntil([&] { return model->deck(0).track->frames() > 8 * kRate; }));
    play(0.5);
    EXPECT_GT(D.pos, 7.3);
    EXPECT_GT(D.level, 0.1f);
    // The rest arrives: tempo and first beat come with the finished analysis.
    first.allow(kWhole, true);
    ASSERT_TRUE(settleUntil([&] { return !D.filling() && D.bpm(); }));
    EXPECT_EQ(D.bpm(), 124.0);
    EXPECT_DOUBLE_EQ(D.wave->firstBeat, 0.25);
    EXPECT_FALSE(D.error);
}

TEST_F(ProgressiveLoadingTest, ALoadThatFinishesBeforeItsTrackReachesTheDeckKeepsItsFinalAnalysis) {
    model->load("quick.mp3", 1);
    // Both steps (playable, finished) are queued before the main thread runs either.
    ASSERT_TRUE(settleUntil([&] { return executor.posts() >= 2; }));
    executor.drain();
    const Deck& D = model->deck(1);
    EXPECT_EQ(D.title, "Quick");
    EXPECT_FALSE(D.analysing);
    EXPECT_EQ(D.bpm(), 128.0);
    EXPECT_DOUBLE_EQ(D.wave->firstBeat, 0.1);
}

TEST_F(ProgressiveLoadingTest, ALoadReplacedMidwayStopsAndItsBufferIsFreed) {
    model->load("long.flac", 0);
    ASSERT_TRUE(settleUntil([&] { return model->deck(0).track != nullptr; }));
    std::weak_ptr<TrackBuffer> firstBuffer = model->deck(0).track;
    model->togglePlay(0);
    play(0.2);

    model->load("second.mp3", 0);
    ASSERT_TRUE(settleUntil([&] { return model->deck(0).track != firstBuffer.lock(); }));
    const Deck& D = model->deck(0);
    EXPECT_TRUE(D.filling());
    EXPECT_FALSE(D.error); // being replaced is no failure
    // The first decoder is told to stop and gives up without decoding further.
    ASSERT_TRUE(first.waitForExit());
    EXPECT_LT(firstBuffer.lock()->frames(), 2 * kRate);
    {
        const std::lock_guard lock(first.mutex);
        first.buffer.reset();
    }
    // Its last holder is the graveyard, which lets it go after three seconds.
    play(3.5);
    settleUntil([] { return true; });
    EXPECT_TRUE(firstBuffer.expired());
    EXPECT_EQ(D.title, "Long Mix");

    // A complete short file replacing a loading track stops that load too.
    model->load("short.wav", 0);
    ASSERT_TRUE(settleUntil([&] { return D.title == "Short"; }));
    ASSERT_TRUE(second.waitForExit());
    EXPECT_FALSE(D.filling());
    EXPECT_FALSE(D.error);
}

TEST_F(ProgressiveLoadingTest, ADestroyedModelCallsOffItsLoads) {
    model->load("long.flac", 0);
    ASSERT_TRUE(settleUntil([&] { return model->deck(0).track != nullptr; }));
    // Destruction does not wait for a whole decode: the load is told to stop.
    model.reset();
    EXPECT_TRUE(first.waitForExit());
    const std::lock_guard lock(first.mutex);
    EXPECT_LT(first.buffer->frames(), 2 * kRate);
}

} // namespace
} // namespace padloom
