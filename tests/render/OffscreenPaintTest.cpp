// The live layer's offscreen helpers must look like drawing directly: cached sprites and
// opacity layers against the same shapes painted on the canvas, and the lane strip's columns
// against the loop tint, beat and bar lines and band shapes they stand for.
#include "GuiApp.h"
#include "render/Paint.h"
#include "render/SpriteCache.h"
#include "render/Theme.h"
#include "render/WaveStrip.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace padloom {
namespace {

constexpr int kSize = 120;

QImage canvas() {
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(28, 29, 33));
    return img;
}

// The largest difference of any channel of any pixel.
int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

// Paints with `draw` on a fresh canvas under scale 2 and an optional rotation.
template <class Draw> QImage painted(Draw&& draw, double rotate = 0) {
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(2, 2);
    if (rotate != 0) p.rotate(rotate);
    draw(p);
    return img;
}

class OffscreenPaint : public ::testing::Test {
  protected:
    void SetUp() override { test::ensureGuiApp(); }
};

TEST_F(OffscreenPaint, SpritesAndLayersMatchDirectDrawing) {
    const QColor translucent = Theme::alpha(Theme::deck[0], 0.35);
    const struct {
        const char* name;
        Point centre;
        double rotate;
    } cases[] = {{"whole points", {30, 30}, 0},
                 {"sub-pixel offset", {29.37, 30.81}, 0},
                 {"rotated canvas", {20.2, 10.6}, 20}};
    for (const auto& c : cases) {
        SpriteCache cache;
        const Rect box{c.centre.x - 20, c.centre.y - 20, 40, 40};
        const QImage direct =
            painted([&](QPainter& p) { paint::ring(p, c.centre, 17, translucent, 1.5); }, c.rotate);
        const QImage sprite = painted(
            [&](QPainter& p) {
                cache.draw(p, "ring", box, 1,
                           [&](QPainter& q) { paint::ring(q, c.centre, 17, translucent, 1.5); });
            },
            c.rotate);
        EXPECT_LE(maxDifference(direct, sprite), 2) << c.name;

        // An opaque drawing composited at 0.55 is the drawing in a colour at 0.55.
        const QImage faded = painted(
            [&](QPainter& p) {
                paint::arc(p, c.centre, 15, 0, 4, Theme::alpha(Theme::play, 0.55), 2.5);
            },
            c.rotate);
        const QImage layered = painted(
            [&](QPainter& p) {
                cache.layer(p, box, 0.55, [&](QPainter& q) {
                    paint::arc(q, c.centre, 15, 0, 4, Theme::play, 2.5);
                });
            },
            c.rotate);
        EXPECT_LE(maxDifference(faded, layered), 2) << c.name;
    }
}

TEST_F(OffscreenPaint, SpritesArePaintedOncePerKeyAndDevicePosition) {
    SpriteCache cache;
    int paints = 0;
    const auto drawAt = [&](Point c, const char* key) {
        painted([&](QPainter& p) {
            cache.draw(p, key, {c.x - 10, c.y - 10, 20, 20}, 1, [&](QPainter& q) {
                ++paints;
                paint::disc(q, c, 8, Theme::ink);
            });
        });
    };
    drawAt({20, 20}, "disc");
    drawAt({20, 20}, "disc");
    EXPECT_EQ(paints, 1);
    drawAt({20.3, 20}, "disc"); // another sub-pixel position looks different
    drawAt({20, 20}, "other");
    EXPECT_EQ(paints, 3);
    EXPECT_EQ(cache.size(), 3u);
}

// A waveform whose bands hold constant envelopes.
Waveform flatWave(float low, float mid, float high) {
    Waveform w;
    w.count = 3000;
    w.low.assign(3000, low);
    w.mid.assign(3000, mid);
    w.high.assign(3000, high);
    w.duration = 20;
    return w;
}

TEST_F(OffscreenPaint, LaneStripLayersLoopBeatsBandsAndBars) {
    // Amplitudes: low 0.4 × 1.5 = 0.6, mid 0.4, high 0.2 × 0.9 = 0.18 of a 50-pixel half.
    const Waveform wave = flatWave(0.4f, 0.4f, 0.2f);
    WaveStrip strip;
    WaveStrip::View v;
    v.width = 200;
    v.height = 120;
    v.t0 = 1;
    v.secondsPerPixel = 0.01;
    v.half = 50;
    v.loop = std::make_pair(100.5, 150.0);
    v.beats = {20};
    v.bars = {60};
    v.lineWidth = 2;
    v.beatTop = 24;
    const QImage& img = strip.paint(wave, v);
    ASSERT_EQ(img.width(), 200);
    ASSERT_EQ(img.height(), 120);

    const auto pixel = [&](int x, int y) { return img.pixel(x, y); };
    const QRgb none = qRgba(0, 0, 0, 0);
    // Bands from the middle outwards: high (to 9 px), mid (to 20), low (to 30), then nothing.
    EXPECT_EQ(pixel(5, 60), Theme::waveHigh.rgb());
    EXPECT_EQ(pixel(5, 60 - 15), Theme::waveMid.rgb());
    EXPECT_EQ(pixel(5, 60 - 25), Theme::waveLow.rgb());
    EXPECT_EQ(pixel(5, 60 + 25), Theme::waveLow.rgb());
    EXPECT_EQ(pixel(5, 10), none);
    // A beat line: white at 0.1 only between its rows, under the bands.
    EXPECT_EQ(qAlpha(pixel(21, 26)), 26);
    EXPECT_EQ(pixel(21, 10), none);
    EXPECT_EQ(pixel(21, 60), Theme::waveHigh.rgb());
    // A bar line: white at 0.42 over everything, the whole height.
    EXPECT_EQ(qAlpha(pixel(61, 2)), 107);
    const QRgb barOverHigh = pixel(61, 60);
    EXPECT_GT(qRed(barOverHigh), qRed(Theme::waveHigh.rgb())); // lighter
    EXPECT_NE(pixel(61, 60 - 25), Theme::waveLow.rgb());
    // The loop tint in green at 0.1, its left edge column half covered.
    EXPECT_EQ(qAlpha(pixel(120, 5)), 26);
    EXPECT_EQ(qAlpha(pixel(100, 5)), 13);
    EXPECT_EQ(pixel(160, 5), none);
    // Every row mirrors its partner below the middle.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(pixel(x, y), pixel(x, 119 - y)) << x << "," << y;
    }
}

TEST_F(OffscreenPaint, LaneStripIsEmptyOutsideTheTrack) {
    const Waveform wave = flatWave(0.4f, 0.4f, 0.4f);
    WaveStrip strip;
    WaveStrip::View v;
    v.width = 100;
    v.height = 41; // odd: the middle row is its own mirror
    v.t0 = -0.5;   // the first 50 columns lie before the track starts
    v.secondsPerPixel = 0.01;
    v.half = 15;
    const QImage& img = strip.paint(wave, v);
    EXPECT_EQ(img.pixel(10, 20), qRgba(0, 0, 0, 0));
    EXPECT_EQ(img.pixel(70, 20), Theme::waveHigh.rgb());
    v.t0 = 19.5; // the track ends 50 columns in
    const QImage& end = strip.paint(wave, v);
    EXPECT_EQ(end.pixel(20, 20), Theme::waveHigh.rgb());
    EXPECT_EQ(end.pixel(80, 20), qRgba(0, 0, 0, 0));
}

} // namespace
} // namespace padloom
