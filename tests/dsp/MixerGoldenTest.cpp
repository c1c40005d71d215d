// The whole mixer against a recorded fingerprint: bit for bit on every kernel copy.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace padloom {
namespace {

using test::DeckDriver;

// FNV-1a over the bit patterns of everything the mixer hands out.
class Fingerprint {
public:
    void add(std::uint64_t bits, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            hash_ ^= (bits >> (8 * i)) & 0xffu;
            hash_ *= 0x100000001b3ull;
        }
    }
    void add(float v) { add(std::bit_cast<std::uint32_t>(v), 4); }
    void add(double v) { add(std::bit_cast<std::uint64_t>(v), 8); }
    void add(std::uint32_t v) { add(std::uint64_t{v}, 4); }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Noise plus a slow triangle, different on each channel: every band of the EQ has something
// to act on. Built from integers only, so the track itself does not depend on the maths library.
auto richTone(std::uint32_t seed) {
    return [seed](std::int64_t i, int channel) {
        std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + seed + 7919u * channel;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        const double noise = static_cast<double>(x & 0xffffu) / 65536.0 - 0.5;
        const double phase = static_cast<double>((i * (3 + channel)) % 400) / 200.0; // 0…2
        const double triangle = phase < 1.0 ? phase - 0.5 : 1.5 - phase;
        return 0.3 * noise + 0.6 * triangle;
    };
}

// A triangle between 0 and 1 with period `period` steps, so knobs sweep their whole travel.
float sweep(int step, int period, int offset = 0) {
    const int t = (step + offset) % period;
    const float half = static_cast<float>(period) / 2.0f;
    return t < period / 2 ? static_cast<float>(t) / half : 2.0f - static_cast<float>(t) / half;
}

// Renders a fixed session (both decks, tempo and bend, every knob moving through the filter's
// dead zone, a loop that wraps, scratches while playing and while stopped, seeks, track swaps,
// an end of track, a four-frame track, odd call sizes) and fingerprints every output sample
// and every reported value. Any change to the arithmetic changes the fingerprint: the
// mixer's inner loops may be reorganised for speed only while this value stays put.
struct Session {
    std::uint64_t fingerprint = 0;
    int loopWraps = 0;    // deck 0's head jumped back at the loop end
    int headsAtStart = 0; // deck 1's scratch held the head at frame 0
    int ends = 0;         // tracks played into their last frame
};

Session renderSession(Kernels kernels) {
    MixerDSP mixer(48000, kernels);
    auto a = test::makeTrack(3 * 44100, 44100, richTone(1));
    auto b = test::makeTrack(5 * 48000 / 2, 48000, richTone(2));
    auto c = test::makeTrack(32000 / 2, 32000, richTone(3));
    auto tiny = test::makeTrack(4, 48000, richTone(4));
    DeckDriver d0(mixer.deck(0)), d1(mixer.deck(1));
    DeckShared& s0 = mixer.deck(0);
    DeckShared& s1 = mixer.deck(1);

    d0.load(a.get(), 0.9f);
    d1.load(b.get(), 1.1f);
    d0.play(true);
    d1.play(true);
    s0.tempo.store(1.03);
    s1.tempo.store(0.94);

    const int sizes[] = {256, 64, 100, 37, 1, 512, 129, 63, 2};
    std::vector<float> left(512), right(512);
    Fingerprint print;
    Session session;
    double lastPos0 = 0;
    for (int step = 0; step < 640; ++step) {
        s0.eqLow.store(sweep(step, 90));
        s0.eqMid.store(sweep(step, 130, 40));
        s0.eqHigh.store(sweep(step, 70, 10));
        s0.filter.store(2.0f * sweep(step, 160) - 1.0f);
        s1.eqLow.store(sweep(step, 110, 55));
        s1.eqMid.store(sweep(step, 60));
        s1.eqHigh.store(sweep(step, 150, 75));
        s1.filter.store(1.0f - 2.0f * sweep(step, 120, 20));
        s0.fader.store(0.5f + 0.5f * sweep(step, 50));
        s1.fader.store(sweep(step, 80, 30));
        mixer.master().crossfader.store(1.2f * sweep(step, 200) - 0.1f);
        mixer.master().gain.store(step % 100 < 20 ? 2.5f : 0.85f); // drives the clipper
        s1.bend.store(step % 40 < 10 ? 0.04 : 0.0);

        switch (step) {
        case 40: d0.loop(0.12, 0.16, true); break;
        case 140: d0.loop(0.12, 0.16, false); break;
        case 160: d1.scratchStart(); break;
        case 250: d1.scratchRelease(); break; // back to play speed
        case 300: d0.seek(1.2); break;
        case 340: d1.load(c.get()); d1.play(true); break; // plays into its last frame
        case 400: d0.play(false); break;
        case 430: d0.scratchStart(); break;
        case 470: d0.scratchRelease(); break; // runs out while stopped
        case 520: d0.seek(2.9); d0.play(true); break;
        case 560: d1.load(tiny.get()); d1.play(true); break;
        case 600: d1.load(b.get()); d1.seek(0.5); d1.play(true); break;
        case 610: d0.loop(0.5, 0.4, true); break; // inverted: never wraps
        default: break;
        }
        if (step > 160 && step < 250 && step % 3 == 0) {
            // A hand sweeping back and forth, once far past the start of the track.
            const double v = step == 189 ? -80.0 : 3.0 * sweep(step, 24) - 1.5;
            d1.scratchMove(v * 0.008, v);
        }
        if (step > 430 && step < 470 && step % 4 == 0) d0.scratchMove(0.02, 2.0);

        const int n = sizes[step % std::size(sizes)];
        mixer.render(n, left.data(), right.data());
        for (int i = 0; i < n; ++i) {
            print.add(left[i]);
            print.add(right[i]);
        }
        if (step > 40 && step < 140 && s0.pos.load() < lastPos0) ++session.loopWraps;
        lastPos0 = s0.pos.load();
        if (step > 160 && step < 250 && s1.pos.load() == 0.0) ++session.headsAtStart;
        for (DeckShared* s : {&s0, &s1}) {
            print.add(s->pos.load());
            print.add(s->rate.load());
            print.add(s->peak.exchange(0.0f));
            print.add(s->seekAck.load());
            const bool ended = s->ended.exchange(false);
            print.add(std::uint32_t{ended});
            if (ended) {
                ++session.ends;
                s->playing.store(false); // as the main thread does at the end of a track
            }
        }
        print.add(mixer.master().peakL.exchange(0.0f));
        print.add(mixer.master().peakR.exchange(0.0f));
    }
    session.fingerprint = print.value();
    return session;
}

TEST(MixerGoldenTest, SessionRendersBitForBitAsRecorded) {
    // Recorded before the render loops were reorganised for speed (one deck after the other,
    // one section pass per stage), on x86-64 with SSE2 and no contraction into FMA.
    constexpr std::uint64_t kRecorded = 17318426203444173483ull;
    for (const Kernels kernels : {Kernels::baseline, Kernels::widest}) {
        SCOPED_TRACE(kernels == Kernels::baseline ? "baseline kernels" : "widest kernels");
        const Session session = renderSession(kernels);
        // The session reaches the cases it is meant to pin down.
        EXPECT_GE(session.loopWraps, 3);
        EXPECT_GT(session.headsAtStart, 0);
        EXPECT_EQ(session.ends, 2);
        EXPECT_EQ(session.fingerprint, kRecorded);
    }
}

} // namespace
} // namespace padloom
