// The ink recorder: every pixel a drawing of the text layer inks lies inside the boxes it
// records, in every mode; two recordings' marks differ only where the drawings differ; and
// the changed-pixel search finds exactly the tiles that differ.
#include "GuiApp.h"
#include "render/InkRecorder.h"
#include "render/Renderer.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>

namespace padloom {
namespace {

constexpr double kWidth = 1472, kHeight = 880;

double areaOf(const QRegion& r) {
    double a = 0;
    for (const QRect& x : r)
        a += static_cast<double>(x.width()) * x.height();
    return a;
}

// The text layer's ink lies inside what the recorder reports for it, in every mode that
// draws other texts: a read-out outside would be left stale on screen.
TEST(InkRecorderTest, TheTextLayersInkLiesInsideTheRecordedBoxes) {
    test::ensureGuiApp();
    struct Case {
        const char* what;
        std::function<void(AppModel&)> set;
        double scale;
    };
    // One model and window through the modes, each step keeping the earlier ones.
    ViewState windowState;
    const Case cases[] = {
        {"playing", [](AppModel& m) { m.togglePlay(0); }, 1},
        {"pad mode", [](AppModel& m) { m.setPadMode(true); }, 2},
        {"teach", [](AppModel& m) { m.startTeach(); }, 2},
        {"keys sheet",
         [&](AppModel& m) {
             m.cancelTeach();
             windowState.showKeys = true;
         },
         1.5},
        {"controller mode",
         [&](AppModel& m) {
             windowState.showKeys = false;
             m.setControllerMode(true);
         },
         1},
        {"overlay panel", [](AppModel& m) { m.setOverlay(true); }, 1.5},
    };
    const auto model = AppModel::create();
    model->loadDemos(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(*model);
        const Size size = model->overlay() ? Size{420, 300} : Size{kWidth, kHeight};
        model->frame(size, 1000);
        const Renderer renderer(*model, model->layout(), 0, nullptr, windowState);
        QImage image = makeCanvasImage(size.width, size.height, c.scale);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.scale(c.scale, c.scale);
            renderer.drawText(p);
        }
        InkRecorder recorder(image);
        {
            QPainter p(&recorder);
            p.scale(c.scale, c.scale);
            renderer.drawText(p);
        }
        // Read-outs are small: the boxes of a playing deck's texts leave most of the window.
        if (!windowState.showKeys) {
            EXPECT_LT(areaOf(recorder.ink()), 0.5 * image.width() * image.height());
        }
        long outside = 0, inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(row[x]) == 0) continue;
                ++inked;
                if (!recorder.ink().contains(QPoint(x, y))) ++outside;
            }
        }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(outside, 0);
    }
}

// The marks of two recordings of the text layer: equal for an unchanged model, and apart
// where a read-out's text or colour changed, about that deck's panel alone (a text's box
// reaches an ascent past either end of it).
TEST(InkRecorderTest, MarksDifferOnlyWhereTheDrawingDiffers) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->loadDemos(true);
    model->seek(0, 10); // away from the cue, whose lit caption would come and go
    model->frame({kWidth, kHeight}, 1000);
    const auto record = [&] {
        const QImage like = makeCanvasImage(kWidth, kHeight, 2);
        InkRecorder recorder(like);
        QPainter p(&recorder);
        p.scale(2, 2);
        Renderer(*model, model->layout(), 0).drawText(p);
        p.end();
        return recorder.marks();
    };
    // The boxes of the marks that differ between two recordings of as many operations.
    const auto apart = [](const std::vector<InkRecorder::Mark>& a, const std::vector<InkRecorder::Mark>& b) {
        EXPECT_EQ(a.size(), b.size());
        QRegion r;
        for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
            if (a[k].digest != b[k].digest) r += a[k].box | b[k].box;
        }
        return r;
    };
    constexpr double kReach = 32; // points
    const auto panel = [&](int i) {
        const Rect P = model->layout().decks[i].panel;
        return QRect(static_cast<int>((P.minX() - kReach) * 2), static_cast<int>((P.minY() - kReach) * 2),
                     static_cast<int>((P.width() + 2 * kReach) * 2), static_cast<int>((P.height() + 2 * kReach) * 2));
    };
    const auto first = record();
    ASSERT_GT(first.size(), 20u);
    EXPECT_TRUE(apart(first, record()).isEmpty()) << "an unchanged model draws the same";

    model->seek(0, model->deck(0).pos + 1.3); // the times change, the words do not
    const auto moved = record();
    const QRegion times = apart(first, moved);
    EXPECT_FALSE(times.isEmpty());
    EXPECT_TRUE((times - panel(0)).isEmpty());
    EXPECT_FALSE(times.intersects(panel(1)));

    model->deck(1).tempo = 1.02; // the percentage's text and colour, the key shift's text
    const QRegion tempo = apart(moved, record());
    EXPECT_FALSE(tempo.isEmpty());
    EXPECT_TRUE((tempo - panel(1)).isEmpty());
}

TEST(InkRecorderTest, ChangedPixelsFindsTheTilesThatDiffer) {
    QImage a(100, 60, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::transparent);
    QImage b = a;
    b.setPixel(37, 21, qRgba(10, 10, 10, 255));
    const QRegion all(a.rect());
    EXPECT_TRUE(changedPixels(a, a, all).isEmpty());
    const QRegion changed = changedPixels(a, b, all, 16);
    EXPECT_EQ(changed, QRegion(QRect(32, 16, 16, 16)));
    EXPECT_TRUE(changedPixels(a, b, QRegion(QRect(0, 0, 30, 60))).isEmpty());
}

} // namespace
} // namespace padloom
