// A view smaller than its least size draws the whole surface shrunk, and the pointer still
// lands on what it points at.
#include "AppFixture.h"

#include "app/WindowFit.h"
#include "render/Theme.h"

#include <QImage>

namespace padloom::test {
namespace {

TEST(WindowFitRuleTest, OpensAtThePreferredSizeWhereThereIsRoomElseAtWhatFits) {
    struct Case {
        const char* screen;
        QSize available, size, minimum;
    };
    const QSize frame(10, 40), preferred(1472, 900), least(1120, 720);
    const Case cases[] = {
        {"1920x1200 at scale 1", {1920, 1170}, {1472, 900}, {1120, 720}},
        {"2880x1800 at scale 2", {1440, 885}, {1430, 845}, {1120, 720}},
        {"1366x768 at scale 1", {1366, 768}, {1356, 728}, {1120, 720}},
        {"1366x768 at scale 2", {683, 384}, {673, 344}, {673, 344}},
        {"1920x1200 at scale 2", {960, 600}, {950, 560}, {950, 560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const WindowFit::Fit fit = WindowFit::fit(c.available, frame, preferred, least);
        EXPECT_EQ(fit.size, c.size);
        EXPECT_EQ(fit.minimum, c.minimum);
    }
}

TEST(WindowFitRuleTest, TheSurfaceShrinksOnlyBelowItsLeastSizeAndKeepsItsShape) {
    const QSizeF least(1120, 696);
    EXPECT_EQ(WindowFit::surfaceScale({1472, 876}, least), 1.0);
    EXPECT_EQ(WindowFit::surfaceScale({1120, 696}, least), 1.0);
    EXPECT_DOUBLE_EQ(WindowFit::surfaceScale({560, 696}, least), 0.5);
    EXPECT_DOUBLE_EQ(WindowFit::surfaceScale({1120, 348}, least), 0.5);
    EXPECT_EQ(WindowFit::surfaceScale({500, 300}, {}), 1.0) << "no least size: never scaled";
}

class SurfaceScaleTest : public AppWindowTest {
  protected:
    static constexpr int kSmallWidth = 660, kSmallHeight = 330;
    void SetUp() override {
        AppWindowTest::SetUp();
        root->setLeastSize(QSizeF(1120, 696));
        root->resize(kSmallWidth, kSmallHeight);
        root->tick();
    }
};

TEST_F(SurfaceScaleTest, TheLayoutKeepsItsLeastSizeInASmallView) {
    const double s = root->surfaceScale();
    EXPECT_NEAR(s, 330.0 / 696, 1e-9);
    EXPECT_NEAR(layout().size.width, kSmallWidth / s, 1e-9);
    EXPECT_NEAR(layout().size.height, 696, 1e-9);
    EXPECT_GT(layout().decks[1].panel.width(), 120) << "the side panels are drawn";
}

TEST_F(SurfaceScaleTest, AClickLandsOnTheButtonDrawnUnderIt) {
    const double s = root->surfaceScale();
    const Point play = layout().decks[1].buttons[1];
    click({play.x * s, play.y * s});
    EXPECT_TRUE(model->deck(1).playing);
    EXPECT_FALSE(model->deck(0).playing);
}

TEST_F(SurfaceScaleTest, TheFooterIsDrawnAlongTheBottomOfTheView) {
    root->repaintAll();
    root->tick();
    const QImage picture = root->grab().toImage();
    ASSERT_EQ(picture.width(), kSmallWidth * static_cast<int>(picture.devicePixelRatio()));
    // The footer's band fills the last rows: whole, not cut off below the view.
    const int bottom = picture.height() - 2;
    for (const int xAt : {2, picture.width() / 2, picture.width() - 3})
        EXPECT_EQ(QColor(picture.pixel(xAt, bottom)), Theme::panel) << "x " << xAt;
}

} // namespace
} // namespace padloom::test
