// The live layer's translucent parts of a paused deck: their colours over a plain canvas
// show the opacities they are drawn at (progress arc 0.55, pointer 0.95, hub ring 0.35 and
// the PLAY ring's pulse between 0.25 and 0.65).
#include "GuiApp.h"
#include "render/Renderer.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace padloom {
namespace {

constexpr double kPi = std::numbers::pi;
const QColor kBase(28, 29, 33);

class LiveLayer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::ensureGuiApp();
        model_ = AppModel::create();
        model_->loadDemos(true);
        model_->frame({1440, 900}, 1000);
    }
    static void TearDownTestSuite() { model_.reset(); }

    // The live layer at time t over a plain canvas, at scale 2.
    static QImage draw(double t) {
        QImage img = makeCanvasImage(1440, 900, 2);
        img.fill(kBase);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(2, 2);
        Renderer(*model_, model_->layout(), t).drawLive(p);
        return img;
    }
    static QColor at(const QImage& img, QPointF pt) {
        return img.pixelColor(static_cast<int>(pt.x() * 2), static_cast<int>(pt.y() * 2));
    }
    // `c` at opacity k over the canvas colour.
    static QColor over(const QColor& c, double k) {
        const auto mix = [k](int a, int b) {
            return static_cast<int>(std::lround(a * k + b * (1 - k)));
        };
        return QColor(mix(c.red(), kBase.red()), mix(c.green(), kBase.green()),
                      mix(c.blue(), kBase.blue()));
    }
    static void expectNear(const QColor& got, const QColor& want, const char* what) {
        EXPECT_NEAR(got.red(), want.red(), 4) << what;
        EXPECT_NEAR(got.green(), want.green(), 4) << what;
        EXPECT_NEAR(got.blue(), want.blue(), 4) << what;
    }
    static QPointF clock(Point c, double r, double a) {
        return {c.x + r * std::sin(a), c.y - r * std::cos(a)};
    }

    static inline std::shared_ptr<AppModel> model_;
};

TEST_F(LiveLayer, PausedDeckDrawsItsTranslucentPartsAtTheirOpacities) {
    model_->seek(0, 30);
    const Deck& D = model_->deck(0);
    ASSERT_FALSE(D.playing);
    const auto& DL = model_->layout().decks[0];
    const Point C = DL.jogCenter;
    const double R = DL.jogRadius;
    const QColor accent = Theme::deck[0];
    const double t = kPi / 8; // sin(4t) = 1: the PLAY ring's pulse at its brightest
    const QImage img = draw(t);

    const double turn = D.pos / D.duration() * 2 * kPi;
    expectNear(at(img, clock(C, R - 2.5, turn / 2)), over(accent, 0.55), "progress arc");
    const double pointer = D.pos / 1.8 * 2 * kPi;
    expectNear(at(img, clock(C, 0.57 * R, pointer)), over(Theme::ink, 0.95), "pointer");
    expectNear(at(img, clock(C, 0.34 * R, pointer + kPi)), over(accent, 0.35), "hub ring");
    const Point play = DL.buttons[1];
    const QPointF edge{play.x + DL.buttonRadius - 1.5, play.y};
    expectNear(at(img, edge), over(Theme::play, 0.65), "PLAY ring, bright");
    expectNear(at(draw(3 * kPi / 8), edge), over(Theme::play, 0.25), "PLAY ring, dim");
}

} // namespace
} // namespace padloom
