// The headphone panel as drawn over the mixer's knobs while the window has it open: the
// blend and level as knobs with their values, nothing while closed or in pad mode.
#include "GuiApp.h"
#include "core/AppModel.h"
#include "core/HeadphonePanelLayout.h"
#include "render/HeadphonePanelView.h"
#include "render/Snapshot.h"
#include "render/Theme.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

namespace padloom {
namespace {

constexpr double kWidth = 1472, kHeight = 876;

class HeadphonePanelViewTest : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        test::ensureGuiApp();
        model->loadDemos(true);
    }
    QImage draw(const ViewState& view) {
        return Snapshot::render(*model, kWidth, kHeight, t += 0.1, GetParam(), nullptr, view);
    }
    QColor at(const QImage& image, Point p) const {
        return image.pixelColor(static_cast<int>(p.x * GetParam()), static_cast<int>(p.y * GetParam()));
    }
    std::shared_ptr<AppModel> model = AppModel::create();
    double t = 1000;
};

TEST_P(HeadphonePanelViewTest, OpenItCoversTheDecksKnobsClosedOrInPadModeItIsGone) {
    const QImage closed = draw({});
    ViewState open;
    open.headphonePanel = 1;
    const QImage shown = draw(open);
    const HeadphonePanelLayout panel(model->layout(), 1);
    // The mixer's knobs are hidden; the panel's own body shows there.
    const Point bare{panel.frame.minX() + 4, panel.frame.midY()};
    EXPECT_EQ(at(shown, bare), Theme::panel);
    EXPECT_NE(at(closed, bare), Theme::panel);
    EXPECT_NE(at(shown, model->layout().decks[1].knobCenters[0]), at(closed, model->layout().decks[1].knobCenters[0]));
    // Below it the faders and the headphone buttons stay in view.
    for (int d = 0; d < 2; ++d) {
        const Layout::DeckLayout& D = model->layout().decks[d];
        for (const Point p : {Point{D.phonesRect.minX() + 3, D.phonesRect.midY()},
                              Point{D.faderSlot.minX(), D.faderSlot.midY()}})
            EXPECT_EQ(at(shown, p), at(closed, p)) << d;
    }
    // The outline is in deck 2's colour.
    EXPECT_EQ(at(shown, {panel.frame.midX(), panel.frame.minY() + 0.3}).hue(), Theme::deck[1].hue());

    model->setPadMode(true);
    const QImage padMode = draw(open);
    EXPECT_NE(at(padMode, bare), Theme::panel) << "fingers would reach the knobs under it";
}

TEST_P(HeadphonePanelViewTest, TheKnobsShowTheBlendAndTheLevel) {
    ViewState open;
    open.headphonePanel = 0;
    draw(open); // lays the window out
    const HeadphonePanelLayout panel(model->layout(), 0);
    const double R = panel.knobRadius;
    // The value arc starts at the knob's left end (7:30 on a clock) and runs clockwise to the
    // value: at 0 there is none, at 1 it reaches the right end, over the top.
    const Point top{panel.knobs[0].x, panel.knobs[0].y - 1.16 * R};
    model->setHeadphoneMix(0);
    const QImage none = draw(open);
    EXPECT_NE(at(none, top), Theme::deck[0]);
    model->setHeadphoneMix(1);
    const QImage full = draw(open);
    EXPECT_EQ(at(full, top).hue(), Theme::deck[0].hue());
    // The level knob is its own: at the top of its arc only when the level is past half.
    const Point levelTop{panel.knobs[1].x, panel.knobs[1].y - 1.16 * R};
    model->setHeadphoneLevel(0.2);
    EXPECT_NE(at(draw(open), levelTop).hue(), Theme::deck[0].hue());
    model->setHeadphoneLevel(0.9);
    EXPECT_EQ(at(draw(open), levelTop).hue(), Theme::deck[0].hue());
}

INSTANTIATE_TEST_SUITE_P(Scales, HeadphonePanelViewTest, ::testing::Values(1.0, 2.0));

TEST(HeadphonePanelText, TheBlendIsWordedFromItsEnds) {
    const std::pair<double, const char*> cases[] = {
        {0, "Cue"}, {0.004, "Cue"}, {0.4, "40% master"}, {0.996, "Master"}, {1, "Master"}};
    for (const auto& [blend, text] : cases) EXPECT_EQ(HeadphonePanelView::blendText(blend), text) << blend;
}

} // namespace
} // namespace padloom
