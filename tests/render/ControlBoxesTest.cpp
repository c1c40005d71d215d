// Every control of the surface paints its live part only inside the boxes it names, in the
// states that reach farthest (values at both ends, held, lit, looping, full meters), so a
// partial repaint of those boxes always holds all of its ink.
#include "GuiApp.h"
#include "render/Control.h"
#include "render/SurfaceControls.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <memory>
#include <string>

namespace padloom {
namespace {

constexpr double kWidth = 1472, kHeight = 880;

struct State {
    const char* what;
    std::function<void(AppModel&)> set;
};

// Pixels of `image` with any ink outside `allowed` (device pixels); clears the rest.
int inkOutside(QImage& image, const QRegion& allowed) {
    {
        QPainter clear(&image);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : allowed)
            clear.fillRect(r, Qt::transparent);
    }
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(row[x]) != 0;
    }
    return count;
}

class ControlBoxes : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        test::ensureGuiApp();
        model->loadDemos(true);
        model->frame({kWidth, kHeight}, 1000);
    }
    std::shared_ptr<AppModel> model = AppModel::create();
};

TEST_P(ControlBoxes, EachControlPaintsInsideItsBoxes) {
    const double scale = GetParam();
    const auto all = [](double v) {
        return [v](AppModel& m) {
            for (int d = 0; d < 2; ++d) {
                for (ControlID c : {ControlID::tempo(d), ControlID::fader(d), ControlID::eqHigh(d),
                                    ControlID::eqMid(d), ControlID::eqLow(d), ControlID::filter(d)})
                    m.setRaw(c, v);
            }
            m.setRaw(ControlID::crossfader(), v);
        };
    };
    const State states[] = {
        {"at rest", [](AppModel&) {}},
        {"every value at its least", all(0)},
        {"every value at its most", all(1)},
        {"playing loud with loops",
         [](AppModel& m) {
             for (int d = 0; d < 2; ++d) {
                 m.seek(d, 30);
                 m.togglePlay(d);
                 m.toggleLoop(d);
                 m.deck(d).level = 2;
             }
             m.masterL = m.masterR = 2;
         }},
        // Buttons are held only while their note-off is due, in controller mode.
        {"controller mode, cue and play held",
         [](AppModel& m) {
             m.setControllerMode(true);
             for (int d = 0; d < 2; ++d) {
                 m.buttonDown(ControlID::cue(d));
                 m.buttonDown(ControlID::play(d));
             }
         }},
        {"both decks in the headphones",
         [](AppModel& m) {
             m.setControllerMode(false);
             for (int d = 0; d < 2; ++d)
                 m.setHeadphoneCue(d, true);
         }},
        {"near the end of the track", [](AppModel& m) { m.seek(0, m.deck(0).duration() - 0.01); }},
        {"pad mode", [](AppModel& m) { m.setPadMode(true); }},
        {"controller mode", [](AppModel& m) { m.setControllerMode(true); }},
    };
    double t = 1000;
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        state.set(*model);
        model->frame({kWidth, kHeight}, t += 0.37);
        const Renderer renderer(*model, model->layout(), t);
        ASSERT_FALSE(model->layout().compact);
        for (const Control* control : surfaceControls().live(false)) {
            std::vector<Renderer::LivePart> parts;
            control->liveParts(parts, renderer);
            ASSERT_EQ(parts.size(), control->partCount());
            QRegion allowed;
            for (const Renderer::LivePart& part : parts) {
                for (const Rect& b : part.boxes)
                    allowed += QRectF(b.minX() * scale, b.minY() * scale, b.width() * scale,
                                      b.height() * scale)
                                   .toAlignedRect();
            }
            QImage image = makeCanvasImage(kWidth, kHeight, scale);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.scale(scale, scale);
            control->drawLive(p, renderer);
            p.end();
            EXPECT_EQ(inkOutside(image, allowed), 0) << typeid(*control).name();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ControlBoxes, ::testing::Values(1.0, 1.5, 2.0));

} // namespace
} // namespace padloom
