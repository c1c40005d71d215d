// The analysis pump: follows the frames offered while a track fills, hands the track out once, and finishes with the whole track's analysis.
#include "tracks/AnalysisPump.h"

#include "tracks/Analyzer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace padloom {
namespace {

using namespace std::chrono_literals;
// Bounds the one wait for the early hand-out signal below; a pump that never signals fails the
// test after 20 s.
constexpr auto kGuard = 20s; // generous: only a hang runs into it
constexpr double kRate = 8000;  // a low rate keeps the tracks small

// A track filled the way the reading thread fills one: written, then published, in steps.
struct FillingTrack {
    // Frames are the seconds times the rate, truncated: 20 s gives 160000 frames and 0.6 s gives
    // 4800; that count is passed for every size argument of reserve.
    explicit FillingTrack(double seconds)
        : frames(static_cast<std::int64_t>(seconds * kRate)), buffer(TrackBuffer::reserve(frames, kRate, frames, frames)) {}

    // Writes and publishes up to `to`; clicks at 120 BPM over a little noise.
    void fillTo(std::int64_t to) {
        // Continues from `written`, so each call writes only frames not yet written; a `to` at or
        // below it writes nothing and only publishes again.
        for (; written < to; ++written) {
            const double t = static_cast<double>(written) / kRate;
            // The first 0.005 s of each 0.5 s: 40 frames in every 4000 at 8000 Hz, which is 120
            // BPM.
            const float click = std::fmod(t, 0.5) < 0.005 ? 0.8f : 0.0f;
            // The remainder lies in 0..100, so the noise runs from -0.01 to 0.01; at frame 1, 7919
            // % 101 = 41, giving 0.01 × -9 / 50 = -0.0018.
            const float noise = 0.01f * static_cast<float>((written * 7919) % 101 - 50) / 50.0f;
            buffer->left[written] = click + noise;
            buffer->right[written] = click - noise;
        }
        // Publishing only after the samples are written keeps unwritten frames out of the
        // published range.
        buffer->publish(to);
    }

    const std::int64_t frames;
    const TrackBufferPtr buffer;
    std::int64_t written = 0;
};

// Records how often each pump callback ran and what the buffer and waveform looked like at the
// hand-out, for the test thread to check.
struct HandOuts {
    std::mutex mutex;
    std::condition_variable changed;
    int playable = 0;
    int signalled = 0;
    std::int64_t framesThen = 0;
    bool loadingThen = false;
    WaveformPtr waveThen;
};

TEST(AnalysisPumpTest, TheTrackGoesOutOnceAfterItsFirstSecondAndFinishesAsTheWholeTracksAnalysis) {
    FillingTrack track(20);
    HandOuts seen;
    AnalysisPump pump(
        track.buffer, static_cast<int>(kRate), nullptr,
        [&](const TrackBufferPtr& buffer, WaveformPtr wave) {
            const std::lock_guard lock(seen.mutex);
            ++seen.playable;
            seen.framesThen = buffer->frames();
            seen.loadingThen = buffer->loading();
            seen.waveThen = std::move(wave);
        },
        [&] {
            {
                const std::lock_guard lock(seen.mutex);
                ++seen.signalled;
            }
            seen.changed.notify_all();
        });
    ASSERT_TRUE(pump.handsOutEarly());
    pump.start();
    // A step of 2000 frames: offers at 2000, 4000, … 16000, eight in all, stopping at 2 s of the
    // 20 s track.
    const auto step = static_cast<std::int64_t>(kRate / 4);
    for (std::int64_t to = step; to <= 2 * static_cast<std::int64_t>(kRate); to += step) {
        track.fillTo(to);
        pump.offer(to);
    }
    {
        std::unique_lock lock(seen.mutex);
        // The predicate guards against spurious wakeups; wait_for returns false only once the
        // guard time passes with no signal.
        ASSERT_TRUE(seen.changed.wait_for(lock, kGuard, [&] { return seen.signalled > 0; }));
        EXPECT_EQ(seen.playable, 1);
        EXPECT_TRUE(seen.loadingThen);
        EXPECT_GE(seen.framesThen, static_cast<std::int64_t>(AnalysisPump::kPlayableSeconds * kRate));
        ASSERT_NE(seen.waveThen, nullptr);
        EXPECT_GT(seen.waveThen->analysed, 0.0);
        // Between zero and the full 20 s: the hand-out carries an analysis of only the part read
        // so far.
        EXPECT_LT(seen.waveThen->analysed, 20.0);
    }
    EXPECT_TRUE(pump.handedOut());
    track.fillTo(track.frames);
    pump.offer(track.frames);
    // The buffer is completed before finish, so the comparison below runs on the same whole track.
    track.buffer->complete(track.frames);
    const WaveformPtr wave = pump.finish(track.buffer);

    EXPECT_EQ(seen.playable, 1); // not again at the end
    EXPECT_EQ(seen.signalled, 1);
    // No known tempo and a first beat of 0, matching what the pump's finished analysis is compared
    // against.
    const WaveformPtr whole = Analyzer::analyze(*track.buffer, std::nullopt, 0);
    EXPECT_EQ(wave->count, whole->count);
    EXPECT_EQ(wave->low, whole->low);
    EXPECT_EQ(wave->ovHigh, whole->ovHigh);
    EXPECT_EQ(wave->duration, whole->duration);
    EXPECT_EQ(wave->bpm, whole->bpm);
    EXPECT_EQ(wave->firstBeat, whole->firstBeat);
    EXPECT_EQ(wave->gain, whole->gain);
    EXPECT_DOUBLE_EQ(wave->analysed, wave->duration);
}

TEST(AnalysisPumpTest, ATrackShorterThanASecondGoesOutWhenItFinishes) {
    // 4800 frames, all offered at once, so the hand-out is checked only after finish.
    FillingTrack track(0.6);
    HandOuts seen;
    AnalysisPump pump(
        track.buffer, static_cast<int>(kRate), nullptr,
        [&](const TrackBufferPtr& buffer, WaveformPtr wave) {
            ++seen.playable;
            seen.loadingThen = buffer->loading();
            seen.waveThen = std::move(wave);
        },
        [&] { ++seen.signalled; });
    pump.start();
    track.fillTo(track.frames);
    pump.offer(track.frames);
    track.buffer->complete(track.frames);
    const WaveformPtr wave = pump.finish(track.buffer);
    EXPECT_EQ(seen.playable, 1);
    EXPECT_EQ(seen.signalled, 0); // handed out by the reading thread itself
    EXPECT_FALSE(seen.loadingThen);
    // The waveform handed out is the very object finish returns.
    EXPECT_EQ(seen.waveThen, wave);
    EXPECT_DOUBLE_EQ(wave->duration, 0.6);
}

TEST(AnalysisPumpTest, WithoutATakerNothingGoesOutAndAStoppedPumpReturnsAtOnce) {
    FillingTrack track(3);
    {
        // Empty callbacks: with no taker the pump does not hand out early.
        AnalysisPump pump(track.buffer, static_cast<int>(kRate), nullptr, {}, {});
        EXPECT_FALSE(pump.handsOutEarly());
        pump.start();
        track.fillTo(2 * static_cast<std::int64_t>(kRate));
        pump.offer(2 * static_cast<std::int64_t>(kRate));
        EXPECT_FALSE(pump.handedOut());
    } // a load given up: the thread stops without the rest of the track
    // Same buffer as the abandoned pump: fillTo resumes at frame 16000, so only the last second is
    // written now.
    AnalysisPump pump(track.buffer, static_cast<int>(kRate), nullptr, {}, {});
    pump.start();
    track.fillTo(track.frames);
    pump.offer(track.frames);
    track.buffer->complete(track.frames);
    EXPECT_EQ(pump.finish(track.buffer)->count, Analyzer::analyze(*track.buffer, std::nullopt, 0)->count);
    EXPECT_FALSE(pump.handedOut());
}

} // namespace
} // namespace padloom
