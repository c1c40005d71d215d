// Non-finite samples reaching a deck cost at most their chunk.
//
// A NaN or an infinity that reaches a deck (a buffer filled by something other than the
// loader, or a filter overflowing) must cost at most the chunk it arrives in: the output
// stays finite, the other deck plays on, and the deck's filters recover by themselves.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/SignalMeter.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

namespace padloom {
namespace {

using test::DeckDriver;

constexpr double kRate = 48000;
constexpr std::int64_t kBadFrom = 12000; // a quarter of a second in
constexpr std::int64_t kBadFrames = 10;

struct Knobs {
    const char* name;
    float low, mid, high, filter;
};

// Deck 0 plays a tone with ten NaN frames and one infinite frame in it (or the same tone with
// silence there), deck 1 a steady tone; returns one second of output.
test::Stereo run(const Knobs& k, Kernels kernels, bool poisoned) {
    MixerDSP mixer(kRate, kernels);
    mixer.master().gain.store(0.8f);
    DeckDriver d0{mixer.deck(0)}, d1{mixer.deck(1)};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto t0 = test::makeTrack(2 * static_cast<std::int64_t>(kRate), kRate, test::sineTone(330, kRate, 0.4));
    for (std::int64_t i = kBadFrom; i < kBadFrom + kBadFrames; ++i)
        t0->left[i] = t0->right[i] = poisoned ? nan : 0.0f;
    t0->left[kBadFrom + 500] = poisoned ? inf : 0.0f;
    t0->right[kBadFrom + 500] = poisoned ? -inf : 0.0f;
    auto t1 = test::makeTrack(2 * static_cast<std::int64_t>(kRate), kRate, test::sineTone(550, kRate, 0.3));
    d0.load(t0.get());
    d1.load(t1.get());
    for (DeckShared* s : {&mixer.deck(0), &mixer.deck(1)}) {
        s->eqLow.store(k.low);
        s->eqMid.store(k.mid);
        s->eqHigh.store(k.high);
        s->filter.store(k.filter);
    }
    d0.play(true);
    d1.play(true);
    return test::renderFrames(mixer, static_cast<int>(kRate), 256);
}

TEST(MixerNonFinite, APoisonedStretchCostsOneChunkAndTheFiltersRecover) {
    const Knobs cases[] = {
        {"flat", 0.5f, 0.5f, 0.5f, 0.0f},
        {"boosted", 1.0f, 0.9f, 0.8f, 0.0f},
        {"cut", 0.0f, 0.1f, 0.2f, 0.0f},
        {"low-pass", 0.6f, 0.5f, 0.4f, -0.7f},
        {"high-pass", 0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const Kernels kernels : {Kernels::widest, Kernels::baseline}) {
        for (const Knobs& k : cases) {
            SCOPED_TRACE(testing::Message() << k.name << (kernels == Kernels::widest ? " widest" : " baseline"));
            const auto out = run(k, kernels, true);
            const auto reference = run(k, kernels, false);
            int nonFinite = 0;
            for (std::size_t i = 0; i < out.left.size(); ++i)
                nonFinite += !std::isfinite(out.left[i]) + !std::isfinite(out.right[i]);
            ASSERT_EQ(nonFinite, 0);
            // Deck 1 is heard in every chunk once both decks are up to speed, the poisoned
            // ones included.
            const std::span<const float> left(out.left), clean(reference.left);
            for (std::size_t at = 40 * MixerDSP::kChunk; at + MixerDSP::kChunk <= left.size(); at += MixerDSP::kChunk) {
                ASSERT_GT(test::rms(left.subspan(at, MixerDSP::kChunk)),
                          0.25 * test::rms(clean.subspan(at, MixerDSP::kChunk)))
                    << "chunk at " << at;
            }
            // Before the poison both runs agree exactly; a tenth of a second after it, deck 0's
            // filters have forgotten it and the output is the clean run's again.
            const auto badChunk = static_cast<std::size_t>(kBadFrom / MixerDSP::kChunk * MixerDSP::kChunk);
            for (std::size_t i = 0; i < badChunk; ++i) ASSERT_EQ(out.left[i], reference.left[i]) << i;
            double worst = 0;
            for (std::size_t i = static_cast<std::size_t>(kBadFrom + 500 + kRate / 10); i < out.left.size(); ++i) {
                worst = std::max(worst, static_cast<double>(std::abs(out.left[i] - reference.left[i])));
                worst = std::max(worst, static_cast<double>(std::abs(out.right[i] - reference.right[i])));
            }
            EXPECT_LT(worst, 1e-4);
        }
    }
}

} // namespace
} // namespace padloom
