// Sync through the real mixer: the model ticks at 60 Hz while the mixer renders between
// ticks, as the app does, and the slave's beats must settle onto the master's.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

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
        model->quantize = false; // keep the deliberate starting error: no alignment on play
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

} // namespace
} // namespace padloom
