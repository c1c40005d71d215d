// A whole pad-mode session from a recorded trackpad stream: the decoder, pad mode, the
// router adapter, the real touch router and the model, down to control values and the touch
// log.
#include "input/TouchPadRouter.h"
#include "core/AppModel.h"
#include "input/MultiTouchDecoder.h"
#include "input/PadModeController.h"
#include "input/PadFakes.h"
#include "input/PadStream.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace padloom {
namespace {

constexpr int kPadWidth = 1600; // device units: 160 × 100 mm at 10 units per mm
constexpr int kPadHeight = 1000;

class PadSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create();
        model->install(0, test::makeTrack(30));
        model->install(1, test::makeTrack(30));
        model->frame({1440, 900}, 1000);
        host.surf = PadSurface::of(model->layout());
        router = std::make_unique<TouchPadRouter>(*model);
        pad = std::make_unique<PadModeController>(*model, device, host, *router, [this] { return now; });
        MultiTouchDecoder::Axes axes;
        axes.x = {0, kPadWidth, 10};
        axes.y = {0, kPadHeight, 10};
        axes.slots = 5;
        decoder = std::make_unique<MultiTouchDecoder>(axes);
    }
    /// The device position of a surface point (the pad's far edge is the surface's top).
    std::pair<int, int> deviceAt(Point p) const {
        const Rect& s = model->layout().surface;
        const double nx = (p.x - s.minX()) / s.width();
        const double ny = (p.y - s.minY()) / s.height();
        return {static_cast<int>(std::lround(nx * kPadWidth)),
                static_cast<int>(std::lround(ny * kPadHeight))};
    }
    /// Feeds the stream recorded so far through the decoder and pad mode, with frame ticks.
    void play() {
        std::vector<PadFrame> frames;
        decoder->feed(stream.events(), frames);
        stream.clear();
        for (const auto& f : frames) {
            now = f.time;
            pad->handleFrame(f);
            model->frame({1440, 900}, 1000 + f.time);
        }
    }
    test::PadStream& put(int slot, Point p) {
        const auto [x, y] = deviceAt(p);
        return stream.slot(slot).at(x, y);
    }

    std::shared_ptr<AppModel> model;
    test::FakeDevice device;
    test::FakeHost host;
    std::unique_ptr<TouchPadRouter> router;
    std::unique_ptr<PadModeController> pad;
    std::unique_ptr<MultiTouchDecoder> decoder;
    test::PadStream stream;
    double now = 10;
};

TEST_F(PadSessionTest, AGripTurnsTheFilterAndAHeldPlatterScratches) {
    pad->setPadMode(true);
    ASSERT_TRUE(model->padMode());
    const Layout& L = model->layout();
    const double u = L.unit;

    // Two fingers either side of deck 1's filter knob, turned together a quarter turn.
    const Point c = L.decks[0].knobCenters[3];
    const double r = 0.11 * u;
    stream.slot(0).id(40);
    put(0, {c.x - r, c.y}).syn(10.00);
    stream.slot(1).id(41);
    put(1, {c.x + r, c.y}).syn(10.05);
    for (int i = 1; i <= 10; ++i) {
        const double a = 0.157 * i;
        put(0, {c.x - r * std::cos(a), c.y - r * std::sin(a)});
        put(1, {c.x + r * std::cos(a), c.y + r * std::sin(a)}).syn(10.05 + 0.016 * i);
    }
    play();
    const double filter = model->rawValue(ControlID::filter(0));
    EXPECT_GT(filter, 0.6); // clockwise raises it
    stream.slot(0).lift().slot(1).lift().syn(10.4);
    play();
    EXPECT_GT(model->rawValue(ControlID::filter(0)), 0.6);

    // A finger resting on deck 2's platter holds it after 60 ms, then drags it.
    const Point j = L.decks[1].jogCenter;
    const double jr = 0.6 * L.decks[1].jogRadius;
    stream.slot(2).id(42);
    put(2, {j.x, j.y - jr}).syn(11.0);
    put(2, {j.x, j.y - jr}).syn(11.08);
    for (int i = 1; i <= 6; ++i) put(2, {j.x + 0.02 * u * i, j.y - jr}).syn(11.08 + 0.016 * i);
    play();
    EXPECT_TRUE(model->deck(1).scratching);
    EXPECT_GT(model->deck(1).shared.scratchAccum.load(), 0.0);
    stream.slot(2).lift().syn(11.3);
    play();
    EXPECT_FALSE(model->deck(1).scratching);
    EXPECT_FALSE(model->deck(1).shared.scratching.load());

    // The log holds the landings with their captures, the grip and the stored values.
    const auto& lines = model->touchLog.lines;
    const auto has = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("-> grip(Padloom.ControlID.filter(0))"));
    EXPECT_TRUE(has("grip filter(0)"));
    EXPECT_TRUE(has("set filter(0) = "));
    EXPECT_TRUE(has("-> jog(1)"));
    EXPECT_TRUE(has("up   "));
    pad->setPadMode(false);
    EXPECT_FALSE(model->padMode());
}

} // namespace
} // namespace padloom
