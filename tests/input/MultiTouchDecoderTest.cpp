#include "input/MultiTouchDecoder.h"
#include "PadStream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace padloom {
namespace {

using test::PadStream;

// A pad of 1600 × 1000 units at 10 units per millimetre: 160 × 100 mm.
MultiTouchDecoder::Axes padAxes(int xMax = 1600, int yMax = 1000, int resolution = 10) {
    MultiTouchDecoder::Axes a;
    a.x = {0, xMax, resolution};
    a.y = {0, yMax, resolution};
    a.slots = 5;
    return a;
}

class DecoderTest : public ::testing::Test {
  protected:
    std::vector<PadFrame> run(PadStream& s) {
        std::vector<PadFrame> out;
        decoder.feed(s.events(), out);
        s.clear();
        return out;
    }
    static const PadContact* find(const PadFrame& f, std::int64_t id, PadPhase phase) {
        const auto it =
            std::find_if(f.contacts.begin(), f.contacts.end(),
                         [&](const PadContact& c) { return c.id == id && c.phase == phase; });
        return it == f.contacts.end() ? nullptr : &*it;
    }
    MultiTouchDecoder decoder{padAxes()};
    PadStream s;
};

TEST_F(DecoderTest, SlotsOpenMoveAndCloseWithStableIdentities) {
    s.slot(0).id(100).at(400, 500).slot(1).id(101).at(1200, 500).syn(1.0);
    auto frames = run(s);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].contacts.size(), 2u);
    const auto a = frames[0].contacts[0].id;
    const auto b = frames[0].contacts[1].id;
    EXPECT_NE(a, b);
    EXPECT_EQ(frames[0].contacts[0].phase, PadPhase::began);
    EXPECT_EQ(frames[0].contacts[1].phase, PadPhase::began);
    EXPECT_DOUBLE_EQ(frames[0].time, 1.0);

    s.slot(1).x(1300).syn(1.01); // only the second finger moves
    frames = run(s);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_NE(find(frames[0], a, PadPhase::stationary), nullptr);
    const PadContact* moved = find(frames[0], b, PadPhase::moved);
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->nx, 1300.0 / 1600.0);

    s.slot(0).lift().syn(1.02);
    frames = run(s);
    const PadContact* lifted = find(frames[0], a, PadPhase::ended);
    ASSERT_NE(lifted, nullptr);
    EXPECT_DOUBLE_EQ(lifted->nx, 0.25); // where it was last
    EXPECT_NE(find(frames[0], b, PadPhase::stationary), nullptr);
    EXPECT_EQ(decoder.liveCount(), 1u);

    s.slot(1).lift().syn(1.03);
    frames = run(s);
    EXPECT_NE(find(frames[0], b, PadPhase::ended), nullptr);
    EXPECT_EQ(frames[0].contacts.size(), 1u);
    EXPECT_EQ(decoder.liveCount(), 0u);
}

TEST_F(DecoderTest, AReusedTrackingIdAfterALiftIsANewContact) {
    s.slot(0).id(7).at(100, 100).syn(1.0);
    const auto first = run(s)[0].contacts[0].id;
    s.slot(0).lift().syn(1.1);
    run(s);
    s.slot(0).id(7).at(100, 100).syn(1.2);
    const auto frames = run(s);
    ASSERT_EQ(frames[0].contacts.size(), 1u);
    EXPECT_EQ(frames[0].contacts[0].phase, PadPhase::began);
    EXPECT_NE(frames[0].contacts[0].id, first);
}

TEST_F(DecoderTest, ANewTrackingIdOnAnOccupiedSlotEndsTheContactWhoseLiftWasLost) {
    s.slot(0).id(7).at(100, 100).syn(1.0);
    const auto old = run(s)[0].contacts[0].id;
    // The lift of 7 never came (for example in a re-synchronisation after lost events).
    s.slot(0).id(8).at(900, 900).syn(1.1);
    const auto frames = run(s);
    const PadContact* ended = find(frames[0], old, PadPhase::ended);
    ASSERT_NE(ended, nullptr);
    EXPECT_DOUBLE_EQ(ended->nx, 100.0 / 1600.0);
    ASSERT_EQ(frames[0].contacts.size(), 2u);
    const PadContact& fresh = frames[0].contacts[1];
    EXPECT_EQ(fresh.phase, PadPhase::began);
    EXPECT_NE(fresh.id, old);
    EXPECT_DOUBLE_EQ(fresh.nx, 900.0 / 1600.0);
}

TEST_F(DecoderTest, AResynchronisationAfterLostEventsEndsAndStartsContacts) {
    s.slot(0).id(1).at(100, 100).slot(1).id(2).at(800, 800).syn(1.0);
    const auto f0 = run(s)[0];
    // libevdev reports the overrun, then replays the difference: slot 0 lifted meanwhile,
    // slot 1 now holds another finger.
    s.dropped().slot(0).lift().slot(1).lift().id(3).at(500, 500).syn(1.5);
    const auto frames = run(s);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(find(frames[0], f0.contacts[0].id, PadPhase::ended), nullptr);
    EXPECT_NE(find(frames[0], f0.contacts[1].id, PadPhase::ended), nullptr);
    EXPECT_EQ(std::count_if(frames[0].contacts.begin(), frames[0].contacts.end(),
                            [](const PadContact& c) { return c.phase == PadPhase::began; }),
              1);
    EXPECT_EQ(decoder.liveCount(), 1u);
}

TEST_F(DecoderTest, TwoFingersMovingInOneFrameBothMove) {
    s.slot(0).id(1).at(100, 100).slot(1).id(2).at(200, 200).syn(1.0);
    const auto f0 = run(s)[0];
    s.slot(0).at(150, 120).slot(1).at(260, 230).syn(1.01);
    const auto f1 = run(s)[0];
    const PadContact* a = find(f1, f0.contacts[0].id, PadPhase::moved);
    const PadContact* b = find(f1, f0.contacts[1].id, PadPhase::moved);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(a->nx, 150.0 / 1600);
    EXPECT_DOUBLE_EQ(a->ny, 1 - 120.0 / 1000);
    EXPECT_DOUBLE_EQ(b->nx, 260.0 / 1600);
    EXPECT_DOUBLE_EQ(b->ny, 1 - 230.0 / 1000);
}

TEST_F(DecoderTest, YIsFlippedSoTheFarEdgeIsOne) {
    struct Case {
        int x, y;
        double nx, ny;
    };
    const Case cases[] = {
        {0, 0, 0, 1},         // far left corner (device y grows towards the user)
        {1600, 1000, 1, 0},   // near right corner
        {800, 500, 0.5, 0.5}, // centre
        {-50, 1200, 0, 0},    // beyond the advertised range: clamped
    };
    int tracking = 10;
    for (const auto& c : cases) {
        s.slot(0).id(tracking++).at(c.x, c.y).syn(1.0);
        const auto f = run(s)[0];
        const auto& contact = f.contacts.back();
        EXPECT_DOUBLE_EQ(contact.nx, c.nx) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(contact.ny, c.ny) << c.x << "," << c.y;
        s.slot(0).lift().syn(1.0);
        run(s);
    }
}

TEST(DecoderSize, DeviceSizeInPointsFollowsTheAxisResolution) {
    struct Case {
        int xMax, yMax, resolution;
        double width, height; // points
    };
    const double pt = 72.0 / 25.4;
    const Case cases[] = {
        {1600, 1000, 10, 160 * pt, 100 * pt},
        {2000, 1000, 10, 200 * pt, 100 * pt},
        {1000, 1000, 10, 100 * pt, 100 * pt},
        {1000, 1000, 0, 0, 0}, // no resolution: size unknown
    };
    for (const auto& c : cases) {
        MultiTouchDecoder d(padAxes(c.xMax, c.yMax, c.resolution));
        PadStream s;
        s.slot(0).id(1).at(10, 10).syn(1);
        std::vector<PadFrame> out;
        d.feed(s.events(), out);
        EXPECT_NEAR(out[0].deviceWidth, c.width, 1e-9);
        EXPECT_NEAR(out[0].deviceHeight, c.height, 1e-9);
    }
}

TEST_F(DecoderTest, PalmsStayPalmsAndTheToolTypeOutlivesTheTrackingId) {
    s.slot(0)
        .id(1)
        .tool(MT_TOOL_FINGER)
        .at(100, 100)
        .slot(1)
        .id(2)
        .tool(MT_TOOL_PALM)
        .at(1500, 900)
        .syn(1);
    const auto f = run(s)[0];
    EXPECT_EQ(f.contacts[0].tool, PadTool::finger);
    EXPECT_EQ(f.contacts[1].tool, PadTool::palm);
    s.slot(1).tool(MT_TOOL_FINGER).syn(1.1); // the device changes its mind: still a palm
    const auto g = run(s)[0];
    EXPECT_EQ(g.contacts[1].tool, PadTool::palm);
    // A second palm in the same slot: the kernel drops the repeated MT_TOOL_PALM, so the
    // value must carry over from the slot's last one.
    s.slot(1).tool(MT_TOOL_PALM).lift().syn(1.2);
    run(s);
    s.slot(1).id(3).at(1400, 900).syn(1.3);
    const auto h = run(s)[0];
    ASSERT_EQ(h.contacts.size(), 2u);
    EXPECT_EQ(h.contacts[1].phase, PadPhase::began);
    EXPECT_EQ(h.contacts[1].tool, PadTool::palm);
}

TEST_F(DecoderTest, AContactLandingAndLiftingInOneFrameIsReportedBoth) {
    s.slot(0).id(1).at(100, 100).lift().syn(1);
    const auto f = run(s)[0];
    ASSERT_EQ(f.contacts.size(), 2u);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::began);
    EXPECT_EQ(f.contacts[1].phase, PadPhase::ended);
    EXPECT_EQ(f.contacts[0].id, f.contacts[1].id);
}

TEST_F(DecoderTest, FingersDownAtOpeningAreKnownButNeverLand) {
    std::vector<MultiTouchDecoder::SlotState> slots(5);
    slots[2] = {42, 800, 500, MT_TOOL_FINGER};
    decoder.seed(slots, 2);
    s.x(900).syn(1); // no ABS_MT_SLOT: the current slot from the opening applies
    const auto f = run(s)[0];
    ASSERT_EQ(f.contacts.size(), 1u);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::moved);
    EXPECT_DOUBLE_EQ(f.contacts[0].nx, 900.0 / 1600);
}

TEST_F(DecoderTest, EventsForSlotsBeyondTheDeviceAreIgnored) {
    s.slot(0).id(1).at(100, 100).syn(1);
    run(s);
    s.slot(9).id(5).at(700, 700).syn(1.1);
    const auto f = run(s)[0];
    ASSERT_EQ(f.contacts.size(), 1u);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::stationary);
    EXPECT_DOUBLE_EQ(f.contacts[0].nx, 100.0 / 1600);
}

TEST_F(DecoderTest, CancelAllCancelsReportedContactsOnly) {
    s.slot(0).id(1).at(100, 100).syn(1);
    const auto id = run(s)[0].contacts[0].id;
    s.slot(1).id(2).at(200, 200); // landed, frame never completed
    std::vector<PadFrame> none;
    decoder.feed(s.events(), none);
    EXPECT_TRUE(none.empty());
    const PadFrame f = decoder.cancelAll(2.0);
    ASSERT_EQ(f.contacts.size(), 1u);
    EXPECT_EQ(f.contacts[0].id, id);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::cancelled);
    EXPECT_DOUBLE_EQ(f.time, 2.0);
    EXPECT_EQ(decoder.liveCount(), 0u);
}

TEST(DecoderLimits, AContactSetAsideEndsWhenItsFingerDoesNotComeBack) {
    MultiTouchDecoder::Axes a = padAxes();
    a.slots = 2;
    MultiTouchDecoder d(a);
    PadStream s;
    std::vector<PadFrame> out;
    const auto feed = [&] {
        out.clear();
        d.feed(s.events(), out);
        s.clear();
        return out.back();
    };
    s.slot(0).id(1).at(200, 200).slot(1).id(2).at(1200, 800).key(BTN_TOOL_DOUBLETAP, 1).syn(1.0);
    const PadFrame two = feed();
    ASSERT_EQ(two.contacts.size(), 2u);
    const auto b = two.contacts[1].id;
    EXPECT_EQ(two.trackedFingers, 2);
    EXPECT_FALSE(two.overLimit);
    // A third finger: the kernel drops slot 1 and gives it to the newcomer next frame.
    s.slot(1).lift().key(BTN_TOOL_DOUBLETAP, 0).key(BTN_TOOL_TRIPLETAP, 1).syn(1.1);
    PadFrame f = feed();
    EXPECT_TRUE(f.overLimit);
    ASSERT_EQ(f.contacts.size(), 2u); // b is held where it was
    EXPECT_EQ(f.contacts[1].id, b);
    EXPECT_EQ(f.contacts[1].phase, PadPhase::stationary);
    s.slot(1).id(3).at(700, 300).syn(1.12);
    f = feed();
    ASSERT_EQ(f.contacts.size(), 2u); // the newcomer is not reported
    EXPECT_EQ(d.liveCount(), 2u);
    // b's finger lifts for real; the newcomer stays, far from where b was.
    s.key(BTN_TOOL_TRIPLETAP, 0).key(BTN_TOOL_DOUBLETAP, 1).syn(1.2);
    f = feed();
    EXPECT_FALSE(f.overLimit);
    EXPECT_EQ(f.contacts.size(), 2u); // b waits a moment for its finger
    s.slot(0).x(210).syn(1.2 + MultiTouchDecoder::kRejoinWindow + 0.01);
    f = feed();
    ASSERT_EQ(f.contacts.size(), 2u);
    EXPECT_EQ(f.contacts[0].id, b);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::ended);
    EXPECT_EQ(f.contacts[1].phase, PadPhase::moved);
    // The newcomer is never reported, not even when it lifts.
    s.slot(1).lift().key(BTN_TOOL_DOUBLETAP, 0).key(BTN_TOOL_FINGER, 1).syn(1.5);
    f = feed();
    ASSERT_EQ(f.contacts.size(), 1u);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::stationary);
    EXPECT_EQ(d.liveCount(), 1u);
}

TEST(DecoderTools, AFingerTurningPalmEndsAndAHoverTouchingDownBegins) {
    MultiTouchDecoder::Axes a = padAxes();
    a.pressure = {0, 255, 0};
    a.distance = true;
    MultiTouchDecoder d(a);
    PadStream s;
    std::vector<PadFrame> out;
    const auto feed = [&] {
        out.clear();
        d.feed(s.events(), out);
        s.clear();
        return out.back();
    };
    s.slot(0).id(1).at(400, 400).abs(ABS_MT_PRESSURE, 60).syn(1.0);
    const auto finger = feed().contacts.at(0);
    EXPECT_EQ(finger.tool, PadTool::finger);
    // The hand settles: pressure past a fingertip's. The finger's contact is cancelled and
    // a palm begins; easing off again does not make it a finger.
    s.abs(ABS_MT_PRESSURE, 240).syn(1.1);
    PadFrame f = feed();
    ASSERT_EQ(f.contacts.size(), 2u);
    EXPECT_EQ(f.contacts[0].id, finger.id);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::cancelled);
    EXPECT_EQ(f.contacts[1].tool, PadTool::palm);
    EXPECT_EQ(f.contacts[1].phase, PadPhase::began);
    s.abs(ABS_MT_PRESSURE, 50).syn(1.2);
    EXPECT_EQ(feed().contacts.at(0).tool, PadTool::palm);
    s.lift().syn(1.3);
    feed();
    // In range above the pad, then touching: a hovering contact ends, a finger begins.
    s.id(2).abs(ABS_MT_DISTANCE, 1).abs(ABS_MT_PRESSURE, 0).at(800, 500).syn(2.0);
    const auto hover = feed().contacts.at(0);
    EXPECT_EQ(hover.tool, PadTool::hover);
    s.abs(ABS_MT_DISTANCE, 0).abs(ABS_MT_PRESSURE, 40).syn(2.1);
    f = feed();
    ASSERT_EQ(f.contacts.size(), 2u);
    EXPECT_EQ(f.contacts[0].id, hover.id);
    EXPECT_EQ(f.contacts[0].phase, PadPhase::ended);
    EXPECT_EQ(f.contacts[1].tool, PadTool::finger);
    EXPECT_EQ(f.contacts[1].phase, PadPhase::began);
    EXPECT_NE(f.contacts[1].id, hover.id);
}

} // namespace
} // namespace padloom
