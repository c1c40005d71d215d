// The pad pill while a user has more fingers on the touchpad than it tracks: its title says
// how many it tracks, and the finger count steps aside.
#include "GuiApp.h"
#include "render/Renderer.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

const QColor kBase(28, 29, 33);

QImage layer(const AppModel& m, bool text) {
    QImage img = makeCanvasImage(1440, 900, 2);
    img.fill(kBase);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(2, 2);
    const Renderer r(m, m.layout(), 0);
    if (text) {
        r.drawText(p);
    } else {
        r.drawStatic(p);
    }
    return img;
}

/// Pixels in the rectangle (points) that differ between two pictures.
int differing(const QImage& a, const QImage& b, const Rect& r) {
    int n = 0;
    for (int y = static_cast<int>(r.minY() * 2); y < static_cast<int>(r.maxY() * 2); ++y)
        for (int x = static_cast<int>(r.minX() * 2); x < static_cast<int>(r.maxX() * 2); ++x)
            n += a.pixelColor(x, y) != b.pixelColor(x, y);
    return n;
}

TEST(PadPill, SaysHowManyFingersThePadTracksWhileThereAreMore) {
    test::ensureGuiApp();
    auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    model->setPadMode(true);
    const Rect P = model->layout().padPill;
    // Where "Trackpad is the controller" ends and the longer title goes on.
    const Rect titleTail{P.minX() + 200, P.minY() + 6, 24, P.height() - 12};
    const Rect count{P.maxX() - 100, P.minY() + 4, 50, P.height() - 8};

    const QImage plainStatic = layer(*model, false);
    const QImage plainText = layer(*model, true);
    model->setPadFingerLimit(2);
    const QImage limitStatic = layer(*model, false);
    const QImage limitText = layer(*model, true);

    model->setPadMode(false);
    model->setPadFingerLimit(std::nullopt);
    const QImage offText = layer(*model, true); // no count at all

    EXPECT_GT(differing(plainStatic, limitStatic, titleTail), 20); // the longer title
    EXPECT_GT(differing(plainText, offText, count), 20);            // "0 fingers"
    EXPECT_EQ(differing(limitText, offText, count), 0);             // stepped aside
}

} // namespace
} // namespace padloom
