#include "dsp/MixerDSP.h"
#include "dsp/TrackBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace padloom {
namespace {

constexpr double kRate = 48000;
constexpr int kBlock = 256;
constexpr double kTrackS = 60;
constexpr double kRewindAfterS = 50, kRewindToS = 1;

std::shared_ptr<TrackBuffer> toneTrack(double hz, double rate, double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    auto t = std::make_shared<TrackBuffer>(frames, rate);
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * hz * i / rate));
        t->left[i] = v;
        t->right[i] = -v;
    }
    return t;
}

void load(DeckShared& s, const TrackBuffer& t) {
    s.track.store(t.ref, std::memory_order_release);
    s.trackSeq.store(s.trackSeq.load() + 1, std::memory_order_release);
}

// Renders 256-frame buffers at 48 kHz, with the headphone mix when `phones`. `realtime_x` is
// seconds of audio per CPU second.
void runMixer(benchmark::State& state, MixerDSP& mixer, DeckShared* scratchDeck,
              bool phones = false) {
    std::vector<float> l(kBlock), r(kBlock), pl(kBlock), pr(kBlock);
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (scratchDeck) {
            // A hand sweeping back and forth, one platter event every 8 ms (1.5 blocks).
            if (blocks % 3 == 0) {
                const double v = std::sin(0.05 * static_cast<double>(blocks)) * 3.0;
                scratchDeck->scratchAccum.store(scratchDeck->scratchAccum.load() + v * 0.008);
                scratchDeck->scratchVel.store(v);
                scratchDeck->scratchSeq.store(scratchDeck->scratchSeq.load() + 1,
                                              std::memory_order_release);
            }
        }
        if (phones) {
            mixer.render(kBlock, l.data(), r.data(), pl.data(), pr.data());
            benchmark::DoNotOptimize(pl.data());
            benchmark::DoNotOptimize(pr.data());
        } else {
            mixer.render(kBlock, l.data(), r.data());
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        ++blocks;
        // A run renders many minutes of audio: send each deck back before it reaches the end
        // of its track, where a playing head would sit still and skip most of the work.
        for (int d = 0; d < 2; ++d) {
            DeckShared& s = mixer.deck(d);
            if (s.pos.load() > kRewindAfterS && s.seekAck.load() == s.seekSeq.load()) {
                s.seekPos.store(kRewindToS);
                s.seekSeq.store(s.seekSeq.load() + 1, std::memory_order_release);
            }
        }
    }
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(blocks) * kBlock / kRate, benchmark::Counter::kIsRate);
}

// Both decks playing with EQ and filters set, deck 0 held and swept when `scratching`; both
// decks cued to the headphones, the blend halfway, when `phones`.
void renderBoth(benchmark::State& state, bool scratching, Kernels kernels, bool phones) {
    MixerDSP mixer(kRate, kernels);
    auto a = toneTrack(220, 44100, kTrackS);
    auto b = toneTrack(330, 48000, kTrackS);
    for (int d = 0; d < 2; ++d) {
        DeckShared& s = mixer.deck(d);
        load(s, d == 0 ? *a : *b);
        s.playing.store(true);
        s.tempo.store(d == 0 ? 1.03 : 0.97);
        s.eqLow.store(0.3f);
        s.eqMid.store(0.6f);
        s.eqHigh.store(0.8f);
        s.filter.store(d == 0 ? -0.4f : 0.3f);
        s.headphoneCue.store(phones);
    }
    mixer.master().crossfader.store(0.6f);
    mixer.master().headphoneMix.store(0.5f);
    if (scratching) {
        mixer.deck(0).scratchVel.store(0.0);
        mixer.deck(0).scratchSeq.store(1, std::memory_order_release);
        mixer.deck(0).scratching.store(true);
    }
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 100; ++i) mixer.render(kBlock, l.data(), r.data()); // settle knobs
    runMixer(state, mixer, scratching ? &mixer.deck(0) : nullptr, phones);
}

void BM_MixerRender(benchmark::State& state) {
    renderBoth(state, state.range(0) != 0,
               state.range(1) != 0 ? Kernels::baseline : Kernels::widest, false);
}
// baseline:1 runs the SSE2 kernels even on a processor with AVX2.
BENCHMARK(BM_MixerRender)
    ->ArgNames({"scratching", "baseline"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});

// The same two decks playing, without and with the headphone mix (both decks cued), in the
// same run: the headphone bus's cost.
void BM_MixerHeadphones(benchmark::State& state) {
    renderBoth(state, state.range(1) != 0, Kernels::widest, state.range(0) != 0);
}
BENCHMARK(BM_MixerHeadphones)
    ->ArgNames({"phones", "scratching"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});

// Both decks at +6 %, with and without key lock, in the same run: the cost of the stretchers.
// `feed_lead_ms` is how far the stretcher's read runs ahead of the head it plays at the end of
// the run: its delay, taken out by reading ahead (it varies with where the run stops).
void BM_MixerKeyLock(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    MixerDSP mixer(kRate);
    auto a = toneTrack(220, 44100, kTrackS);
    auto b = toneTrack(330, 48000, kTrackS);
    for (int d = 0; d < 2; ++d) {
        DeckShared& s = mixer.deck(d);
        load(s, d == 0 ? *a : *b);
        s.playing.store(true);
        s.tempo.store(1.06);
        s.keylock.store(locked);
        s.eqLow.store(0.3f);
        s.eqMid.store(0.6f);
        s.eqHigh.store(0.8f);
    }
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 100; ++i) mixer.render(kBlock, l.data(), r.data()); // settle, lock in
    runMixer(state, mixer, nullptr);
    const MixerDSP::DeckRT& rt = mixer.deckRT(1);
    state.counters["stretched"] = rt.pathMix;
    if (locked) state.counters["feed_lead_ms"] = (rt.feedPos - rt.pos) / kRate * 1000;
}
BENCHMARK(BM_MixerKeyLock)->ArgNames({"keylock"})->Arg(0)->Arg(1);

// One 256-frame block of both decks right after a seek of each: under key lock both
// stretchers restart and read their delay's worth ahead within this block, the worst case
// of a callback. `block_us` is its CPU time.
void BM_MixerKeyLockSeekBlock(benchmark::State& state) {
    const bool locked = state.range(0) != 0;
    MixerDSP mixer(kRate);
    auto a = toneTrack(220, 48000, kTrackS);
    for (int d = 0; d < 2; ++d) {
        DeckShared& s = mixer.deck(d);
        load(s, *a);
        s.playing.store(true);
        s.tempo.store(1.06);
        s.keylock.store(locked);
    }
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 100; ++i) mixer.render(kBlock, l.data(), r.data());
    double target = 2;
    for (auto _ : state) {
        target = target > 40 ? 2 : target + 0.5;
        for (int d = 0; d < 2; ++d) {
            DeckShared& s = mixer.deck(d);
            s.seekPos.store(target);
            s.seekSeq.store(s.seekSeq.load() + 1, std::memory_order_release);
        }
        mixer.render(kBlock, l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
    }
}
BENCHMARK(BM_MixerKeyLockSeekBlock)->ArgNames({"keylock"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace padloom
