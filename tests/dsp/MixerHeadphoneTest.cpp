// The headphone bus: what the phones carry, the cue/master blend and level; the master untouched.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace padloom {
namespace {

using test::DeckDriver;

constexpr double kRate = 48000;
constexpr double kHz0 = 440, kHz1 = 660; // deck 0's tone, deck 1's tone
constexpr double kAmp = 0.3;
// A tone counts as heard above this amplitude and as absent below a thousandth of it.
constexpr double kHeard = 0.5 * kAmp;
constexpr double kAbsent = 1e-3 * kAmp;

// Amplitude of the component at `hz` of a block: the Hann-windowed Fourier transform at that
// frequency, scaled so a sine of amplitude A reads A.
double toneAmplitude(std::span<const float> x, double hz) {
    double re = 0, im = 0, wsum = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
        const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
        wsum += w;
    }
    return 2 * std::hypot(re, im) / wsum;
}

// Master and headphone output of one stretch.
struct Rendered {
    std::vector<float> outL, outR, phonesL, phonesR;
};

// Deck 0 plays a 440 Hz tone, deck 1 a 660 Hz tone, both at full fader; the master gain is 1.
class MixerHeadphoneTest : public ::testing::Test {
protected:
    MixerDSP mixer{kRate};
    DeckDriver deck0{mixer.deck(0)}, deck1{mixer.deck(1)};
    TrackBufferPtr tone0 = tone(kHz0), tone1 = tone(kHz1);

    static TrackBufferPtr tone(double hz) {
        return test::makeTrack(static_cast<std::int64_t>(6 * kRate), kRate,
                               test::sineTone(hz, kRate, kAmp));
    }

    void SetUp() override {
        mixer.master().gain.store(1.0f);
        deck0.load(tone0.get());
        deck1.load(tone1.get());
        deck0.play(true);
        deck1.play(true);
    }

    // Renders `seconds` with the headphone outputs, in calls of `block` frames.
    static Rendered render(MixerDSP& m, double seconds, int block = 256) {
        const auto frames = static_cast<std::size_t>(seconds * kRate);
        Rendered r{std::vector<float>(frames), std::vector<float>(frames),
                   std::vector<float>(frames), std::vector<float>(frames)};
        for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
            const int n = static_cast<int>(std::min<std::size_t>(block, frames - at));
            m.render(n, r.outL.data() + at, r.outR.data() + at, r.phonesL.data() + at,
                     r.phonesR.data() + at);
        }
        return r;
    }
    // Half a second after a quarter second of settling (speed-up, knobs, ramps).
    Rendered settled() {
        render(mixer, 0.25);
        return render(mixer, 0.5);
    }
};

struct RoutingCase {
    std::string name;
    bool cue0, cue1;
    float fader1;
    float crossfader;
    bool phones440, phones660, master440, master660;
};

class MixerHeadphoneRoutingTest : public MixerHeadphoneTest,
                                  public testing::WithParamInterface<RoutingCase> {};

// With the blend at cue, the phones carry exactly the cued decks, whatever their faders and the
// crossfader do to the master.
TEST_P(MixerHeadphoneRoutingTest, ThePhonesCarryTheCuedDecksBeforeTheirFaders) {
    const RoutingCase& c = GetParam();
    mixer.deck(0).headphoneCue.store(c.cue0);
    mixer.deck(1).headphoneCue.store(c.cue1);
    mixer.deck(1).fader.store(c.fader1);
    mixer.master().crossfader.store(c.crossfader);
    mixer.master().headphoneMix.store(0.0f);
    const Rendered r = settled();
    for (const auto& [signal, hz, expected, what] :
         {std::tuple{&r.phonesL, kHz0, c.phones440, "phones 440"},
          std::tuple{&r.phonesL, kHz1, c.phones660, "phones 660"},
          std::tuple{&r.phonesR, kHz1, c.phones660, "phones 660 right"},
          std::tuple{&r.outL, kHz0, c.master440, "master 440"},
          std::tuple{&r.outL, kHz1, c.master660, "master 660"}}) {
        const double a = toneAmplitude(*signal, hz);
        if (expected)
            EXPECT_GT(a, kHeard) << what;
        else
            EXPECT_LT(a, kAbsent) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routings, MixerHeadphoneRoutingTest,
    testing::Values(
        // The next track in the phones, the playing one in the room.
        RoutingCase{"deck1_cued_crossfader_at_deck0", false, true, 1.0f, 0.0f, false, true, true,
                    false},
        RoutingCase{"both_cued", true, true, 1.0f, 0.0f, true, true, true, false},
        RoutingCase{"deck1_cued_fader_down", false, true, 0.0f, 0.5f, false, true, true, false},
        RoutingCase{"none_cued", false, false, 1.0f, 0.5f, false, false, true, true}),
    [](const auto& info) { return info.param.name; });

// At the master end of the blend the phones are the master as rendered, sample for sample:
// one pass renders both, so they are aligned to the frame.
TEST_F(MixerHeadphoneTest, MixAtMasterGivesTheMasterSampleForSample) {
    mixer.deck(1).headphoneCue.store(true);
    mixer.master().crossfader.store(0.3f);
    mixer.master().gain.store(1.4f); // drives the soft clipper: the phones take it as rendered
    mixer.master().headphoneMix.store(1.0f);
    render(mixer, 0.1);
    const Rendered r = render(mixer, 0.3, 97);
    EXPECT_EQ(r.phonesL, r.outL);
    EXPECT_EQ(r.phonesR, r.outR);
}

// Between the ends the blend is linear: level × ((1 − mix) × cue + mix × master).
TEST_F(MixerHeadphoneTest, BlendAndLevelFollowTheLinearLaw) {
    mixer.deck(1).headphoneCue.store(true);
    mixer.master().crossfader.store(0.0f);
    struct Case {
        float mix, level;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.0f, 0.5f}, Case{0.25f, 1.0f}, Case{0.5f, 2.0f},
                         Case{1.0f, 0.25f}}) {
        mixer.master().headphoneMix.store(c.mix);
        mixer.master().headphoneLevel.store(c.level);
        const Rendered r = settled();
        // The master holds only deck 0 here and the cue only deck 1, so each tone's share of
        // the phones shows one term of the blend.
        const double master440 = toneAmplitude(r.outL, kHz0);
        EXPECT_NEAR(toneAmplitude(r.phonesL, kHz1), c.level * (1 - c.mix) * kAmp, 2e-3)
            << c.mix << " " << c.level;
        EXPECT_NEAR(toneAmplitude(r.phonesL, kHz0), c.level * c.mix * master440, 2e-3)
            << c.mix << " " << c.level;
    }
}

// Level scales the phones exactly (a power of two here), ramps included.
TEST_F(MixerHeadphoneTest, LevelScalesThePhonesExactly) {
    MixerDSP half(kRate);
    DeckDriver h0(half.deck(0)), h1(half.deck(1));
    half.master().gain.store(1.0f);
    h0.load(tone0.get());
    h1.load(tone1.get());
    h0.play(true);
    h1.play(true);
    for (MixerDSP* m : {&mixer, &half}) {
        m->deck(0).headphoneCue.store(true);
        m->master().headphoneMix.store(0.3f);
    }
    half.master().headphoneLevel.store(0.5f);
    const Rendered full = render(mixer, 0.4), halved = render(half, 0.4);
    EXPECT_EQ(full.outL, halved.outL);
    for (std::size_t i = 0; i < full.phonesL.size(); ++i) {
        ASSERT_EQ(halved.phonesL[i], 0.5f * full.phonesL[i]) << i;
        ASSERT_EQ(halved.phonesR[i], 0.5f * full.phonesR[i]) << i;
    }
}

struct ChannelCase {
    std::string name;
    float trim, filter;
    double minDb, maxDb; // the cued tone in the phones against the plain channel
};

class MixerHeadphoneChannelTest : public MixerHeadphoneTest,
                                  public testing::WithParamInterface<ChannelCase> {};

// The cue is taken after the channel's trim, EQ and filter.
TEST_P(MixerHeadphoneChannelTest, TheCueIsTakenAfterTrimAndFilter) {
    const ChannelCase& c = GetParam();
    deck1.load(tone1.get(), c.trim);
    deck1.play(true);
    mixer.deck(1).filter.store(c.filter);
    mixer.deck(1).headphoneCue.store(true);
    const double db = 20 * std::log10(toneAmplitude(settled().phonesL, kHz1) / kAmp);
    EXPECT_GT(db, c.minDb);
    EXPECT_LT(db, c.maxDb);
}

INSTANTIATE_TEST_SUITE_P(
    Channel, MixerHeadphoneChannelTest,
    testing::Values(ChannelCase{"plain", 1.0f, 0.0f, -0.1, 0.1},
                    ChannelCase{"trim_half", 0.5f, 0.0f, -6.2, -5.8},
                    ChannelCase{"low_pass_full", 1.0f, -1.0f, -200.0, -20.0},
                    ChannelCase{"high_pass_full", 1.0f, 1.0f, -200.0, -6.0}),
    [](const auto& info) { return info.param.name; });

// The headphone bus never changes the master: the same session with and without phones, and
// with the phones at either end of the blend, gives the same master bit for bit.
TEST_F(MixerHeadphoneTest, ThePhonesNeverChangeTheMaster) {
    MixerDSP plain(kRate);
    DeckDriver p0(plain.deck(0)), p1(plain.deck(1));
    plain.master().gain.store(1.0f);
    p0.load(tone0.get());
    p1.load(tone1.get());
    p0.play(true);
    p1.play(true);
    mixer.deck(0).headphoneCue.store(true);
    mixer.deck(1).headphoneCue.store(true);
    mixer.master().headphoneMix.store(0.5f);
    const Rendered withPhones = render(mixer, 0.5, 100);
    const test::Stereo without = test::renderFrames(plain, static_cast<int>(0.5 * kRate), 100);
    EXPECT_EQ(withPhones.outL, without.left);
    EXPECT_EQ(withPhones.outR, without.right);
}

// Without both headphone buffers the mixer writes no headphone output at all.
TEST_F(MixerHeadphoneTest, AMissingPhonesBufferMeansNoHeadphoneOutput) {
    mixer.deck(1).headphoneCue.store(true);
    std::vector<float> l(256), r(256), phonesL(256, 7.0f);
    mixer.render(256, l.data(), r.data(), phonesL.data(), nullptr);
    mixer.render(256, l.data(), r.data(), nullptr, nullptr);
    for (float x : phonesL) ASSERT_EQ(x, 7.0f);
}

// Switching a deck's cue, the blend or the level while it plays ramps over a chunk: the phones
// never step further than the tones themselves do.
TEST_F(MixerHeadphoneTest, SwitchesRampWithoutAStep) {
    mixer.master().headphoneMix.store(0.0f);
    render(mixer, 0.2);
    const double own = 2 * kAmp * 2 * std::numbers::pi * kHz1 / kRate; // both tones at once
    const auto largestStep = [](const std::vector<float>& x) {
        float m = 0;
        for (std::size_t i = 1; i < x.size(); ++i) m = std::max(m, std::abs(x[i] - x[i - 1]));
        return m;
    };
    float previous = 0;
    const std::vector<std::function<void()>> switches = {
        [&] { mixer.deck(1).headphoneCue.store(true); },
        [&] { mixer.deck(0).headphoneCue.store(true); },
        [&] { mixer.master().headphoneMix.store(1.0f); },
        [&] { mixer.master().headphoneLevel.store(0.2f); },
        [&] { mixer.master().headphoneLevel.store(1.0f); },
        [&] { mixer.master().headphoneMix.store(0.0f); },
        [&] { mixer.deck(1).headphoneCue.store(false); },
    };
    for (std::size_t k = 0; k < switches.size(); ++k) {
        switches[k]();
        Rendered r = render(mixer, 0.05, 61);
        r.phonesL.insert(r.phonesL.begin(), previous);
        EXPECT_LT(largestStep(r.phonesL), 1.2 * own) << "switch " << k;
        previous = r.phonesL.back();
    }
}

} // namespace
} // namespace padloom
