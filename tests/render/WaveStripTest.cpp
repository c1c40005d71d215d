// The lane's waveform strip: a strip scrolled by whole columns shows what a fresh paint
// shows, and its opaque part is the strip laid over the well.
#include "GuiApp.h"
#include "core/AppModel.h"
#include "render/Theme.h"
#include "render/WaveStrip.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace padloom {
namespace {

// A strip on the grid moved by whole columns keeps what it drew and paints the new columns:
// the picture is the one painted from nothing, column for column, with a loop and beat
// lines moving along and a change of lines or loop painting everything again.
TEST(WaveStripScroll, AMovedStripShowsWhatAFreshPaintShows) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->loadDemos(true);
    const WaveformPtr wave = model->deck(0).wave;
    ASSERT_TRUE(wave);
    const double spp = 8.0 / 2896;
    const auto viewAt = [&](std::int64_t column, bool loop) {
        WaveStrip::View v;
        v.width = 2896;
        v.height = 176;
        v.gridColumn = column;
        v.t0 = static_cast<double>(column) * spp;
        v.secondsPerPixel = spp;
        v.half = 76;
        v.lineWidth = 2;
        v.beatTop = 35;
        if (loop) v.loop = std::make_pair(12.25 / spp - column, 14.0 / spp - column);
        for (double tk = 0.1; tk < 40; tk += 0.5) {
            const auto x = static_cast<int>(std::llround(tk / spp - 1) - column);
            if (x >= -2 && x < v.width)
                (std::lround(tk * 2) % 4 == 0 ? v.bars : v.beats).push_back(x);
        }
        return v;
    };
    const struct {
        std::int64_t column;
        bool loop;
        int painted[2]; // columns painted anew: transparent ground, opaque part
    } frames[] = {{3000, false, {2896, 2896}}, {3006, false, {6, 13}},     {3013, false, {7, 15}},
                  {3013, true, {2896, 2896}},  {3019, true, {6, 13}},      {3012, true, {7, 15}},
                  {6000, true, {2896, 2896}},  {6005, false, {2896, 2896}}};
    // Over an opaque part a column that scrolls across its edges changes its ground, so it
    // is painted anew too (one column at the left edge, as many as the move at the right).
    const QRect opaque(1, 2, 2896 - 12, 176 - 4);
    for (const bool backed : {false, true}) {
        SCOPED_TRACE(backed ? "opaque part" : "transparent ground");
        WaveStrip scrolled;
        for (const auto& f : frames) {
            SCOPED_TRACE(f.column);
            WaveStrip::View v = viewAt(f.column, f.loop);
            if (backed) {
                v.background = Theme::well.rgb();
                v.opaque = opaque;
            }
            const QImage moved = scrolled.paint(wave, v).copy();
            EXPECT_EQ(scrolled.paintedColumns(), f.painted[backed]);
            WaveStrip fresh;
            EXPECT_EQ(moved, fresh.paint(*wave, v));
        }
    }
}

// The opaque part of a strip is the strip laid over the well beneath it, within the
// rounding of one composition; outside it the strip is what it was.
TEST(WaveStripScroll, TheOpaquePartIsTheStripOverTheWell) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->loadDemos(true);
    const WaveformPtr wave = model->deck(1).wave;
    ASSERT_TRUE(wave);
    WaveStrip::View v;
    v.width = 1400;
    v.height = 91;
    v.gridColumn = 1500;
    v.secondsPerPixel = 8.0 / 1448;
    v.t0 = 1500 * v.secondsPerPixel;
    v.half = 38;
    v.beatTop = 18;
    v.loop = std::make_pair(200.4, 640.7);
    v.beats = {100, 300, 500};
    v.bars = {700, 1100};
    WaveStrip plain;
    QImage over(v.width, v.height, QImage::Format_ARGB32_Premultiplied);
    over.fill(Theme::well);
    {
        QPainter p(&over);
        p.drawImage(0, 0, plain.paint(*wave, v));
    }
    const QImage transparent = plain.paint(*wave, v).copy();
    v.background = Theme::well.rgb();
    v.opaque = QRect(1, 1, v.width - 13, v.height - 2);
    WaveStrip backed;
    const QImage strip = backed.paint(*wave, v);
    int worstInside = 0, differentOutside = 0, seeThroughInside = 0;
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) {
            const QRgb a = strip.pixel(x, y);
            if (!v.opaque.contains(x, y)) {
                differentOutside += a != transparent.pixel(x, y);
                continue;
            }
            seeThroughInside += qAlpha(a) != 255;
            const QRgb b = over.pixel(x, y);
            worstInside =
                std::max({worstInside, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worstInside, 2);
    EXPECT_EQ(seeThroughInside, 0);
    EXPECT_EQ(differentOutside, 0);
}

} // namespace
} // namespace padloom
