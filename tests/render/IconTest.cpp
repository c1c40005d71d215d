// The installed icon is the mark of the top bar, drawn in the same colours and geometry.
#include "GuiApp.h"
#include "render/Renderer.h"
#include "render/Theme.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace padloom {
namespace {

constexpr int kPixels = 256;
constexpr double kDesign = 128;      // the icon's own coordinate size
constexpr double kMarkRadius = 52.5; // the design radius 37.5 scaled by 1.4
constexpr double kTileInset = 4, kTileRadius = 26;

QImage iconPicture() {
    QSvgRenderer svg(
        QStringLiteral(PADLOOM_SOURCE_DIR "/resources/desktop/io.github.padloom.Padloom.svg"));
    QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!svg.isValid()) return {};
    QPainter p(&image);
    svg.render(&p);
    return image;
}

/// What the window's top bar draws, at the icon's scale, on the icon's tile.
QImage markPicture(bool flipped = false) {
    QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kPixels / kDesign, kPixels / kDesign);
    if (flipped) p.translate(kDesign, 0), p.scale(-1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel);
    p.drawRoundedRect(
        QRectF(kTileInset, kTileInset, kDesign - 2 * kTileInset, kDesign - 2 * kTileInset),
        kTileRadius, kTileRadius);
    Renderer::mark(p, {kDesign / 2, kDesign / 2}, kMarkRadius);
    return image;
}

/// Share of pixels whose colour differs clearly (edges may differ by antialiasing alone).
double differingShare(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < kPixels; ++y) {
        for (int x = 0; x < kPixels; ++x) {
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            const int d = std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) +
                          std::abs(ca.blue() - cb.blue()) + std::abs(ca.alpha() - cb.alpha());
            if (d > 96) ++differing;
        }
    }
    return static_cast<double>(differing) / (kPixels * kPixels);
}

TEST(IconTest, TheSvgDrawsTheTopBarsMark) {
    test::ensureGuiApp();
    const QImage icon = iconPicture();
    ASSERT_FALSE(icon.isNull()) << "the icon does not parse";
    const double same = differingShare(icon, markPicture());
    const double mirrored = differingShare(icon, markPicture(true));
    EXPECT_LT(same, 0.01);
    // The comparison sees the difference a mirrored mark makes.
    EXPECT_GT(mirrored, 0.02);
    std::printf("icon against the mark: %.4f of pixels differ; against its mirror image: %.4f\n",
                same, mirrored);
}

} // namespace
} // namespace padloom
