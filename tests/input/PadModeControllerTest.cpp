#include "input/PadModeController.h"
#include "PadFakes.h"
#include "PadStream.h"
#include "core/AppModel.h"
#include "input/MultiTouchDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace padloom {
namespace {

using test::FakeDevice;
using test::FakeHost;
using test::FakeRouter;
using test::PadStream;

PadContact contact(std::int64_t id, double nx, double ny, PadPhase phase,
                   PadTool tool = PadTool::finger) {
    PadContact c;
    c.id = id;
    c.nx = nx;
    c.ny = ny;
    c.phase = phase;
    c.tool = tool;
    return c;
}

PadFrame frame(double time, std::vector<PadContact> contacts, double w = 0, double h = 0) {
    PadFrame f;
    f.time = time;
    f.deviceWidth = w;
    f.deviceHeight = h;
    f.contacts = std::move(contacts);
    return f;
}

class PadModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logFile = std::filesystem::temp_directory_path() /
                  ("padloom-touches-" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(logFile);
        model = AppModel::create();
        model->touchLog.file = logFile;
        model->onPadModeChange = [this](bool on) { changes.push_back(on); };
        pad = std::make_unique<PadModeController>(*model, device, host, router,
                                                  [this] { return now; });
    }
    void TearDown() override {
        pad.reset();
        std::filesystem::remove(logFile);
    }
    std::string logText() const {
        std::ifstream in(logFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// The event lines written so far (after the session and header lines).
    std::vector<std::string> eventLines() const {
        std::vector<std::string> out;
        for (const auto& l : model->touchLog.lines) {
            if (l.rfind("# ", 0) != 0) out.push_back(l);
        }
        return out;
    }

    std::filesystem::path logFile;
    std::shared_ptr<AppModel> model;
    FakeDevice device;
    FakeHost host;
    FakeRouter router;
    double now = 100.0;
    std::vector<bool> changes;
    std::unique_ptr<PadModeController> pad;
};

TEST_F(PadModeTest, EnteringTwiceGrabsParksHidesAndStartsTheLogOnce) {
    pad->setPadMode(true);
    now = 101;
    pad->setPadMode(true);
    EXPECT_TRUE(model->padMode());
    EXPECT_EQ(device.acquired, 1);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"watch 17", "park 500,310", "hide", "endPointer"}));
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(pad->cursorHidden());
    EXPECT_TRUE(pad->holdsDevice());
    EXPECT_DOUBLE_EQ(model->touchLog.start, 100.0);
    ASSERT_EQ(model->touchLog.lines.size(), 4u); // session, aspect and two deck lines
    EXPECT_EQ(model->touchLog.lines[0].rfind("# session ", 0), 0u);
    EXPECT_EQ(model->touchLog.lines[1], "# aspect 1.600  surface 800x500 pt");
}

TEST_F(PadModeTest, LeavingTwiceReleasesAndFlushesOnce) {
    pad->setPadMode(true);
    pad->handleFrame(frame(100.5, {contact(1, 0.5, 0.5, PadPhase::began)}));
    pad->setPadMode(false);
    const std::string once = logText();
    pad->setPadMode(false);
    EXPECT_FALSE(model->padMode());
    EXPECT_EQ(device.released, 1);
    EXPECT_EQ(host.count("show"), 1);
    EXPECT_EQ(host.calls.back(), "show");
    EXPECT_EQ(host.count("watch -1"), 1);
    EXPECT_EQ(router.endAllCalls, 1);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(logText(), once);
    EXPECT_NE(once.find("down 1 (0.800,0.500) -> none"), std::string::npos);
    EXPECT_EQ(once.find("# session "), once.rfind("# session ")); // one recording
}

TEST_F(PadModeTest, LeavingAfterTheModelLeftStillGivesBackTouchpadAndPointer) {
    pad->setPadMode(true);
    pad->handleFrame(frame(100.5, {contact(1, 0.5, 0.5, PadPhase::began)}));
    model->setPadMode(false); // another path switched it off
    pad->setPadMode(false);
    EXPECT_EQ(device.released, 1);
    EXPECT_FALSE(device.held);
    EXPECT_EQ(host.count("show"), 1);
    EXPECT_FALSE(pad->cursorHidden());
    EXPECT_EQ(router.endAllCalls, 0);            // not in pad mode: nothing else happens
    EXPECT_FALSE(model->touchLog.lines.empty()); // and nothing is flushed
    EXPECT_FALSE(std::filesystem::exists(logFile));
}

TEST_F(PadModeTest, FocusLossEndsEveryTouchAndReleasesTheGrab) {
    pad->setPadMode(true);
    pad->handleFrame(frame(
        100.5, {contact(1, 0.2, 0.2, PadPhase::began), contact(2, 0.8, 0.8, PadPhase::began)}));
    ASSERT_EQ(router.touches.size(), 2u);
    pad->focusLost();
    EXPECT_TRUE(router.touches.empty());
    EXPECT_EQ(router.calls.back().time, std::numeric_limits<double>::max());
    EXPECT_FALSE(model->padMode());
    EXPECT_FALSE(device.held);
    EXPECT_EQ(host.count("show"), 1);
    // Frames that still arrive are ignored.
    const auto before = router.calls.size();
    pad->handleFrame(frame(101, {contact(3, 0.5, 0.5, PadPhase::began)}));
    EXPECT_EQ(router.calls.size(), before);
}

TEST_F(PadModeTest, WithoutAccessItExplainsOnceAndStaysOff) {
    device.access = PadAccess::notReadable;
    pad->setPadMode(true);
    pad->setPadMode(true);
    EXPECT_FALSE(model->padMode());
    EXPECT_EQ(device.acquired, 2); // each request tries again: access may have been granted
    EXPECT_EQ(host.explained, std::vector<std::string>{PadModeController::kNotReadableText});
    EXPECT_TRUE(host.calls.empty()); // no park, no hide, no watch
    EXPECT_TRUE(changes.empty());

    device.access = PadAccess::noTouchpad;
    pad->setPadMode(true);
    EXPECT_EQ(host.explained.back(), PadModeController::kNoTouchpadText);

    device.access = PadAccess::ready; // the udev rule was installed meanwhile
    pad->setPadMode(true);
    EXPECT_TRUE(model->padMode());
    EXPECT_EQ(host.explained.size(), 2u);
}

TEST_F(PadModeTest, WithoutAWindowTheRequestIsDroppedSilently) {
    host.window = false;
    pad->setPadMode(true);
    EXPECT_FALSE(model->padMode());
    EXPECT_EQ(device.acquired, 0);
    EXPECT_TRUE(host.explained.empty());
}

TEST_F(PadModeTest, OutsidePadModeFramesReachNothing) {
    pad->handleFrame(frame(1, {contact(1, 0.5, 0.5, PadPhase::began)}, 450, 280));
    EXPECT_TRUE(router.calls.empty());
    EXPECT_DOUBLE_EQ(model->padAspect(), 1.6);
}

TEST_F(PadModeTest, TheModelsRequestHookReachesTheControllerWhileItLives) {
    ASSERT_TRUE(model->requestPadMode);
    model->requestPadMode(true);
    EXPECT_TRUE(model->padMode());
    model->requestPadMode(false);
    EXPECT_FALSE(model->padMode());
    model->requestPadMode(true);
    pad.reset(); // the window goes away while in pad mode
    EXPECT_FALSE(device.held);
    EXPECT_EQ(host.calls.back(), "show");
    model->requestPadMode(false); // a stale hook does nothing
}

TEST_F(PadModeTest, MovingToAnotherWindowLeavesPadModeOnTheFirst) {
    pad->setPadMode(true);
    FakeHost overlay;
    overlay.surf.minX = 0;
    overlay.surf.minY = 30;
    pad->setHost(overlay);
    EXPECT_FALSE(model->padMode());
    EXPECT_EQ(host.calls.back(), "show"); // the first window got its pointer back
    EXPECT_EQ(device.released, 1);
    model->requestPadMode(true);
    EXPECT_TRUE(model->padMode());
    EXPECT_EQ(overlay.calls,
              (std::vector<std::string>{"watch 17", "park 400,280", "hide", "endPointer"}));
    pad->setHost(overlay); // the same window again: nothing changes
    EXPECT_TRUE(model->padMode());
    pad->setHost(host); // and back, before the overlay goes away
    EXPECT_FALSE(model->padMode());
    EXPECT_EQ(overlay.calls.back(), "show");
}

TEST_F(PadModeTest, TheDeviceGoingAwayCancelsTouchesAndLeavesPadMode) {
    pad->setPadMode(true);
    device.pending.push_back(frame(100.2, {contact(4, 0.5, 0.5, PadPhase::began)}));
    pad->deviceReadable();
    ASSERT_EQ(router.touches.size(), 1u);
    device.pending.push_back(frame(100.3, {contact(4, 0.5, 0.5, PadPhase::cancelled)}));
    device.gone = true;
    pad->deviceReadable();
    EXPECT_FALSE(model->padMode());
    EXPECT_TRUE(router.touches.empty());
    EXPECT_NE(logText().find("up   4 cancelled was none"), std::string::npos);
}

TEST_F(PadModeTest, PhasesAreHandledBeganMovedEndedThenReconcile) {
    pad->setPadMode(true);
    pad->handleFrame(frame(
        100.1, {contact(1, 0.1, 0.1, PadPhase::began), contact(2, 0.2, 0.2, PadPhase::began)}));
    router.calls.clear();
    // Listed out of order on purpose; 3 lands and lifts within the frame.
    pad->handleFrame(frame(
        100.2, {contact(1, 0.1, 0.1, PadPhase::ended), contact(3, 0.3, 0.3, PadPhase::began),
                contact(2, 0.25, 0.2, PadPhase::moved), contact(3, 0.3, 0.3, PadPhase::ended)}));
    std::vector<std::string> order;
    for (const auto& c : router.calls)
        order.push_back(c.what + " " + std::to_string(c.id));
    EXPECT_EQ(order, (std::vector<std::string>{"began 3", "moved 2", "ended 1", "ended 3"}));
    EXPECT_EQ(router.lastLive, std::vector<std::int64_t>{2});
}

TEST_F(PadModeTest, AContactWhoseEndWasLostIsReconciledAway) {
    pad->setPadMode(true);
    pad->handleFrame(frame(
        100.1, {contact(1, 0.1, 0.1, PadPhase::began), contact(2, 0.2, 0.2, PadPhase::began)}));
    // The next frame no longer lists 1 and never said it lifted.
    pad->handleFrame(frame(100.2, {contact(2, 0.2, 0.2, PadPhase::stationary)}));
    EXPECT_EQ(router.named("ended"), std::vector<std::string>{"1"});
    EXPECT_EQ(router.calls.back().time, 100.2);
    EXPECT_EQ(router.touches.count(2), 1u);
}

TEST_F(PadModeTest, FingersMapOntoTheSurfaceWithTheFarEdgeOnTop) {
    pad->setPadMode(true);
    struct Case {
        double nx, ny, x, y;
    };
    const Case cases[] = {
        {0, 1, 100, 60},      // upper-left corner of the pad: the surface's top-left
        {0.5, 0.5, 500, 310}, // centre
        {1, 0, 900, 560},     // near right corner: bottom-right
        {0.25, 0.75, 300, 185},
    };
    std::int64_t id = 1;
    for (const auto& c : cases) {
        router.calls.clear();
        pad->handleFrame(frame(100.1, {contact(id, c.nx, c.ny, PadPhase::began)}));
        ASSERT_EQ(router.calls.at(0).what, "began");
        EXPECT_DOUBLE_EQ(router.calls[0].at.x, c.x);
        EXPECT_DOUBLE_EQ(router.calls[0].at.y, c.y);
        ++id;
    }
}

TEST_F(PadModeTest, ThePadsShapeSetsTheAspect) {
    struct Case {
        double width, height, aspect;
        bool relayout;
    };
    const Case cases[] = {
        {160, 100, 1.6, false},    // already the model's aspect
        {200, 100, 1.9, true},     // limited above
        {100, 100, 1.25, true},    // limited below
        {125.5, 100, 1.25, false}, // within 0.01 of the current aspect: no relayout
        {160, 100, 1.6, true},     {10, 5, 1.6, false}, // too small to be a size: unknown
        {0, 0, 1.6, false},                             // no resolution
    };
    pad->setPadMode(true);
    std::int64_t id = 1;
    for (const auto& c : cases) {
        const int before = host.count("relayout");
        pad->handleFrame(
            frame(100.1, {contact(id++, 0.5, 0.5, PadPhase::began)}, c.width, c.height));
        EXPECT_DOUBLE_EQ(model->padAspect(), c.aspect) << c.width << "x" << c.height;
        EXPECT_EQ(host.count("relayout") - before, c.relayout ? 1 : 0)
            << c.width << "x" << c.height;
    }
}

TEST_F(PadModeTest, RecordedPadStreamsReachTheRouterEndToEnd) {
    // 160 × 100 mm, y down on the device; two fingers land, move together, one lifts.
    MultiTouchDecoder::Axes axes;
    axes.x = {0, 1600, 10};
    axes.y = {0, 1000, 10};
    axes.slots = 4;
    MultiTouchDecoder decoder(axes);
    PadStream s;
    s.slot(0).id(30).at(0, 0).slot(1).id(31).at(800, 500).syn(100.1);
    s.slot(0).at(160, 100).slot(1).at(960, 600).syn(100.2);
    s.slot(0).lift().syn(100.3);
    std::vector<PadFrame> frames;
    decoder.feed(s.events(), frames);
    pad->setPadMode(true);
    for (const auto& f : frames)
        pad->handleFrame(f);
    ASSERT_EQ(router.calls.size(), 5u);
    EXPECT_EQ(router.calls[0].what, "began");
    EXPECT_DOUBLE_EQ(router.calls[0].at.x, 100); // far-left corner: top-left of the surface
    EXPECT_DOUBLE_EQ(router.calls[0].at.y, 60);
    EXPECT_DOUBLE_EQ(router.calls[1].at.x, 500);
    EXPECT_DOUBLE_EQ(router.calls[1].at.y, 310);
    EXPECT_EQ(router.calls[2].what, "moved");
    EXPECT_DOUBLE_EQ(router.calls[2].at.x, 180);
    EXPECT_DOUBLE_EQ(router.calls[2].at.y, 110);
    EXPECT_EQ(router.calls[3].what, "moved");
    EXPECT_DOUBLE_EQ(router.calls[3].at.y, 360);
    EXPECT_EQ(router.calls[4].what, "ended");
    EXPECT_EQ(router.calls[4].id, router.calls[0].id);
    EXPECT_DOUBLE_EQ(router.calls[4].time, 100.3);
    EXPECT_DOUBLE_EQ(model->padAspect(), 1.6);
}

TEST_F(PadModeTest, TouchLinesShowLandingsGripsMovesAndLifts) {
    pad->setPadMode(true);
    model->touchLog.start = 100.0;
    router.capture = "jog(0)";
    pad->handleFrame(
        frame(100.25, {contact(1234, 0.5, 0.5, PadPhase::began)}, 453.5, 283.46));
    router.capture = "grip(Padloom.ControlID.eqHigh(0))";
    router.grips = {"eqHigh(0)"};
    const PadContact still = contact(1234, 0.5, 0.5, PadPhase::stationary);
    pad->handleFrame(frame(101.5, {still, contact(7, 0.25, 1, PadPhase::began)}));
    pad->handleFrame(frame(101.75, {still, contact(7, 0.75, 0, PadPhase::moved)}));
    pad->handleFrame(frame(
        102, {contact(7, 0.75, 0, PadPhase::cancelled), contact(1234, 0.5, 0.5, PadPhase::ended)}));
    pad->handleFrame(
        frame(102.5, {contact(99, 0.5, 0.5, PadPhase::ended)})); // not held by the router
    EXPECT_EQ(eventLines(),
              (std::vector<std::string>{
                  "   0.250 down 234 (0.800,0.500) -> jog(0)  pad 454x283",
                  "   1.500 down 7 (0.400,0.000) -> grip(Padloom.ControlID.eqHigh(0))",
                  "         grip eqHigh(0)",
                  "   1.750 move 7 (1.200,1.000)",
                  "   2.000 up   7 cancelled was grip(Padloom.ControlID.eqHigh(0))",
                  "   2.000 up   234 was jog(0)",
                  "   2.500 up   99 was ?",
              }));
}

TEST_F(PadModeTest, HoveringContactsAndPalmsAreLoggedButNeverRouted) {
    pad->setPadMode(true);
    model->touchLog.start = 100.0;
    pad->handleFrame(frame(100.5, {contact(5, 0.5, 0.5, PadPhase::began, PadTool::hover),
                                   contact(6, 0.1, 0.1, PadPhase::began, PadTool::palm)}));
    pad->handleFrame(frame(100.6, {contact(5, 0.6, 0.5, PadPhase::moved, PadTool::hover),
                                   contact(6, 0.2, 0.1, PadPhase::moved, PadTool::palm)}));
    pad->handleFrame(frame(100.7, {contact(5, 0.6, 0.5, PadPhase::ended, PadTool::hover),
                                   contact(6, 0.2, 0.1, PadPhase::cancelled, PadTool::palm)}));
    EXPECT_TRUE(router.calls.empty());
    EXPECT_TRUE(router.touches.empty());
    EXPECT_TRUE(router.lastLive.empty());
    EXPECT_EQ(eventLines(), (std::vector<std::string>{
                                "   0.500 down 5 (0.800,0.500) hover -> ignored",
                                "   0.500 down 6 (0.160,0.900) palm -> ignored",
                                "   0.700 up   5 hover",
                                "   0.700 up   6 palm",
                            }));
}

TEST_F(PadModeTest, ThePillTellsTheFingerLimitUntilEveryFingerHasLifted) {
    pad->setPadMode(true);
    PadFrame over = frame(100.1, {contact(1, 0.5, 0.5, PadPhase::began)});
    over.trackedFingers = 2;
    over.overLimit = true;
    pad->handleFrame(over);
    EXPECT_EQ(model->padFingerLimit(), 2);
    pad->handleFrame(frame(100.2, {contact(1, 0.5, 0.5, PadPhase::stationary)}));
    EXPECT_EQ(model->padFingerLimit(), 2); // still a finger down
    pad->handleFrame(frame(100.3, {contact(1, 0.5, 0.5, PadPhase::ended)}));
    EXPECT_FALSE(model->padFingerLimit());
    pad->handleFrame(over);
    pad->setPadMode(false);
    EXPECT_FALSE(model->padFingerLimit());
}

TEST_F(PadModeTest, APadOfUnknownSizeTakesItsAspectFromTheAxisRanges) {
    pad->setPadMode(true);
    PadFrame f = frame(100.1, {contact(1, 0.5, 0.5, PadPhase::began)});
    f.aspect = 9648.0 / 4462.0; // a MacBook pad without resolution: 2.16, limited to 1.9
    pad->handleFrame(f);
    EXPECT_DOUBLE_EQ(model->padAspect(), PadModeController::kMaxAspect);
    f.contacts = {contact(2, 0.5, 0.5, PadPhase::began)};
    f.aspect = 0;
    f.deviceWidth = 300; // a known size wins over the ranges
    f.deviceHeight = 200;
    pad->handleFrame(f);
    EXPECT_DOUBLE_EQ(model->padAspect(), 1.5);
}

TEST_F(PadModeTest, AFullLogTakesNoMoreLinesButRoutingGoesOn) {
    pad->setPadMode(true);
    model->touchLog.lines.resize(TouchLog::kMaxLines);
    pad->handleFrame(frame(100.1, {contact(1, 0.5, 0.5, PadPhase::began)}));
    EXPECT_EQ(model->touchLog.lines.size(), TouchLog::kMaxLines);
    EXPECT_EQ(router.named("began"), std::vector<std::string>{"1"});
}

TEST_F(PadModeTest, ShiftIsTakenFromTheKeyboardWithEachFrame) {
    std::optional<bool> shift;
    pad->setShiftSink([&shift](bool held) { shift = held; });
    pad->setPadMode(true);
    host.shift = true;
    pad->handleFrame(frame(100.1, {}));
    EXPECT_EQ(shift, true);
    host.shift = false;
    pad->handleFrame(frame(100.2, {}));
    EXPECT_EQ(shift, false);
}

TEST(PadSurface, LogHeaderDescribesTheSurfaceInUnits) {
    PadSurface s = test::testSurface();
    s.decks[0].jogCenter = {300, 310};
    s.decks[0].jogRadius = 150;
    s.decks[0].knobCenters = {{{600, 110}, {600, 160}, {600, 210}, {600, 260}}};
    s.decks[0].knobRadius = 20;
    s.decks[0].faderTop = {650, 300};
    s.decks[0].faderBottom = {650, 500};
    s.decks[1] = s.decks[0];
    s.decks[1].jogCenter = {700, 310};
    const auto header = s.logHeader();
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[0], "aspect 1.600  surface 800x500 pt");
    EXPECT_EQ(header[1],
              "deck1 jog (0.400,0.500) r=0.300  knobs (1.000,0.100) (1.000,0.200) "
              "(1.000,0.300) (1.000,0.400) r=0.040  fader x=(1.100,0.480)..(1.100,0.880)");
    EXPECT_EQ(header[2].substr(0, 24), "deck2 jog (1.200,0.500) ");
}

} // namespace
} // namespace padloom
