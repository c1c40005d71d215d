// Sync through the real mixer: the model ticks at 60 Hz while the mixer renders between
// ticks, as the app does, and the slave's beats must settle onto the master's.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace padloom {
namespace {

using test::clicks;
using test::makeTrack;

class SyncEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create(); // private mixer at 48000 Hz
        model->install(0, makeTrack(30, 44100, 128.0, 0.0, clicks(128, 44100)));
        model->install(1, makeTrack(30, 44100, 126.0, 0.0, clicks(126, 44100)));
        model->setQuantize(false); // keep the deliberate starting error: no alignment on play
        model->frame({1440, 900}, clock);
    }
    /// Renders `seconds` of audio in display frames, ticking the model after each.
    void run(double seconds) {
        const int perFrame = 800; // 1/60 s at 48000 Hz
        std::vector<float> l(perFrame), r(perFrame);
        for (long i = 0, n = std::lround(seconds * 60); i < n; ++i) {
            model->mixer().render(perFrame, l.data(), r.data());
            clock += 1.0 / 60;
            model->frame({1440, 900}, clock);
        }
    }
    std::shared_ptr<AppModel> model;
    double clock = 1000;
};

TEST_F(SyncEndToEndTest, SlaveLocksOntoTheMasterPhaseAndStopsCorrecting) {
    model->seek(1, 0.3 * 60 / 126); // 0.3 beats ahead
    model->toggleSync(1);
    model->togglePlay(0);
    model->togglePlay(1);
    run(0.5);
    ASSERT_TRUE(model->phaseOffset(1));
    EXPECT_GT(std::abs(*model->phaseOffset(1)), 0.01); // still pulling in
    EXPECT_NE(model->deck(1).shared.tempo.load(), model->deck(1).tempo);
    run(5.5);
    EXPECT_LT(std::abs(*model->phaseOffset(1)), 0.002);
    EXPECT_EQ(model->deck(1).shared.tempo.load(), model->deck(1).tempo);
    EXPECT_NEAR(model->deck(1).tempo, 128.0 / 126, 1e-12);
    EXPECT_NEAR(model->deck(1).rate, 128.0 / 126, 1e-3);
}

TEST_F(SyncEndToEndTest, ScratchReleaseRealignsSixtyMillisecondsLater) {
    model->toggleSync(1);
    model->togglePlay(0);
    model->togglePlay(1);
    run(4);
    ASSERT_LT(std::abs(*model->phaseOffset(1)), 0.002);
    model->scratchBegin(1);
    for (int i = 0; i < 12; ++i) { // hold the record back for 0.2 s, nudging it back a little
        model->scratchMove(1, -0.011, 1.0 / 60);
        run(1.0 / 60);
    }
    model->scratchEnd(1);
    const double released = clock;
    ASSERT_GT(std::abs(*model->phaseOffset(1)), 0.2);
    run(0.04);
    EXPECT_GT(std::abs(*model->phaseOffset(1)), 0.15); // not yet
    while (clock < released + 0.12) run(1.0 / 60);
    EXPECT_FALSE(model->deck(1).snapAfter);
    run(0.2); // let the seek land and the speed settle
    EXPECT_LT(std::abs(*model->phaseOffset(1)), 0.01);
}

// Sync to a faster deck under key lock: deck 2, a 440 Hz tone with clicks at 128/1.08 BPM,
// follows deck 1 at 128 BPM, so it plays 8 % faster. Only deck 2 is heard. With key lock
// its tone keeps its pitch, without it the tone rises with the tempo; either way the beats
// lock onto the master's.
TEST(SyncKeyLockEndToEndTest, AFollowingDeckKeepsItsKeyUnderKeyLock) {
    constexpr double kRate = 44100, kSlowBPM = 128.0 / 1.08;
    for (const bool locked : {true, false}) {
        auto model = AppModel::create(); // private mixer at 48000 Hz
        const auto tone = [click = clicks(kSlowBPM, kRate)](std::int64_t i) {
            return 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate)) +
                   0.3f * click(i);
        };
        model->install(0, makeTrack(30, kRate, 128.0, 0.0, clicks(128, kRate)));
        model->install(1, makeTrack(30, kRate, kSlowBPM, 0.0, tone));
        double clock = 1000;
        model->frame({1440, 900}, clock);
        model->setRaw(ControlID::fader(0), 0.0);
        model->toggleSync(1);
        if (locked) model->extra(Extra::keylock, 1, 0);
        model->togglePlay(0);
        model->togglePlay(1);
        std::vector<float> out;
        const int perFrame = 800; // 1/60 s at 48000 Hz
        std::vector<float> l(perFrame), r(perFrame);
        for (int i = 0; i < 5 * 60; ++i) {
            model->mixer().render(perFrame, l.data(), r.data());
            out.insert(out.end(), l.begin(), l.end());
            clock += 1.0 / 60;
            model->frame({1440, 900}, clock);
        }
        EXPECT_EQ(model->deck(1).keylock, locked);
        EXPECT_NEAR(model->deck(1).tempo, 1.08, 1e-9);
        ASSERT_TRUE(model->phaseOffset(1));
        EXPECT_LT(std::abs(*model->phaseOffset(1)), 0.01) << "locked " << locked;
        const std::span<const float> last(out.data() + out.size() - 48000, 48000);
        const double hz = test::peakFrequency(last, 48000, 380, 500);
        const double want = locked ? 440.0 : 440.0 * 1.08;
        EXPECT_LT(std::abs(1200 * std::log2(hz / want)), 3.0) << hz << " Hz, locked " << locked;
        EXPECT_NEAR(model->deck(1).keyShift(), locked ? 0.0 : 12 * std::log2(1.08), 1e-9);
    }
}

} // namespace
} // namespace padloom
