// The library browser's panel as the window draws it, at scale 1 and 2 and at the least
// window size: inside the window and over the lanes only, its rows legible in their columns,
// the selection lit, a missing file marked.
#include "GuiApp.h"
#include "core/BrowserLayout.h"
#include "render/BrowserPanel.h"
#include "render/DeckView.h"
#include "render/LayerVersions.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace padloom {
namespace {

// The least window's content, menu bar taken off, and a roomy one.
constexpr Size kLeast{1120, 690};
constexpr Size kRoomy{1472, 876};

BrowserState filled() {
    BrowserState s;
    s.open = true;
    for (int i = 0; i < 40; ++i) {
        BrowserRow r;
        r.id = i + 1;
        r.title = i == 1 ? std::string(300, 'W') : "Track " + std::to_string(i);
        r.artist = "Artist " + std::to_string(i);
        r.bpm = "128";
        r.duration = "3:07";
        r.key = "8A";
        r.added = "2026-12-17";
        r.played = "today 21:40";
        r.missing = i == 2;
        s.rows.push_back(r);
    }
    s.selected = 0;
    s.search = "tra";
    return s;
}

class BrowserPanel : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override { test::ensureGuiApp(); }

    QImage draw(Size size, const BrowserState* browser) {
        ViewState windowState;
        windowState.browser = browser;
        DeckView view;
        view.setViewState(&windowState);
        const double scale = GetParam();
        QImage image = makeCanvasImage(size.width, size.height, scale);
        QPainter p(&image);
        p.scale(scale, scale);
        view.draw(p, *model, size.width, size.height, 1000, false, scale);
        return image;
    }
    QColor at(const QImage& image, double x, double y) const {
        const double s = GetParam();
        return image.pixelColor(static_cast<int>(x * s), static_cast<int>(y * s));
    }
    // Pixels in `r` (points) that differ from `background` by more than a shade.
    int inkIn(const QImage& image, const Rect& r, const QColor& background) const {
        const double s = GetParam();
        int n = 0;
        for (int y = static_cast<int>(r.minY() * s); y < static_cast<int>(r.maxY() * s); ++y) {
            for (int x = static_cast<int>(r.minX() * s); x < static_cast<int>(r.maxX() * s); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                        std::abs(c.blue() - background.blue()) > 60)
                    ++n;
            }
        }
        return n;
    }

    std::shared_ptr<AppModel> model = AppModel::create();
};

TEST_P(BrowserPanel, ItLiesInsideTheWindowOverTheLanesAndLeavesTheRestAsItWas) {
    for (const Size size : {kLeast, kRoomy}) {
        const BrowserState state = filled();
        const QImage without = draw(size, nullptr);
        const QImage with = draw(size, &state);
        const BrowserLayout b(model->layout());
        ASSERT_GT(b.panel.width(), 0);
        EXPECT_GE(b.panel.minX(), 0);
        EXPECT_LE(b.panel.maxX(), size.width);
        // The surface, side panels and footer are untouched, pixel for pixel.
        const double s = GetParam();
        int changedOutside = 0;
        for (int y = 0; y < with.height(); y += 2) {
            for (int x = 0; x < with.width(); x += 2) {
                if (b.panel.contains({(x + 0.5) / s, (y + 0.5) / s})) continue;
                // The panel's antialiased edge.
                const Rect grown{b.panel.minX() - 2, b.panel.minY() - 2, b.panel.width() + 4, b.panel.height() + 4};
                if (grown.contains({(x + 0.5) / s, (y + 0.5) / s})) continue;
                changedOutside += with.pixel(x, y) != without.pixel(x, y);
            }
        }
        EXPECT_EQ(changedOutside, 0) << size.width << "x" << size.height;
        // Inside, the panel hides the lanes: an empty stretch of the list is the panel's colour.
        const Rect lastRow = b.rowRect(b.visibleRows() - 1);
        EXPECT_EQ(at(with, b.side.minX() + 4, lastRow.midY()), Theme::panel);
    }
}

TEST_P(BrowserPanel, ItSlidesDownFromUnderTheTopBarAsItOpens) {
    BrowserState state = filled();
    const QImage without = draw(kRoomy, nullptr);
    state.reveal = 0;
    EXPECT_EQ(draw(kRoomy, &state), without) << "not yet in view";
    state.reveal = 0.5;
    const QImage half = draw(kRoomy, &state);
    const BrowserLayout b(model->layout());
    // Half way, the panel's lower half shows in the upper half of its place; below, the lanes.
    const double lower = b.panel.minY() + b.panel.height() * 0.75;
    EXPECT_EQ(at(half, b.panel.midX(), lower), at(without, b.panel.midX(), lower));
    state.reveal = 1;
    const QImage whole = draw(kRoomy, &state);
    const Rect& lastRow = b.rowRect(b.visibleRows() - 1);
    const double rowShift = browserSlide(b.panel, 0.5);
    EXPECT_NEAR(rowShift, b.panel.height() / 2, 2);
    // The last row's ink, drawn half a panel higher.
    const double s = GetParam();
    int same = 0, total = 0;
    for (double x = lastRow.minX(); x < lastRow.minX() + 200; x += 1) {
        for (double y = lastRow.minY(); y < lastRow.maxY(); y += 1) {
            ++total;
            same += whole.pixel(static_cast<int>(x * s), static_cast<int>(y * s)) ==
                    half.pixel(static_cast<int>(x * s), static_cast<int>((y - rowShift) * s));
        }
    }
    EXPECT_GT(same, total * 9 / 10);
}

TEST_P(BrowserPanel, RowsAreLegibleInTheirColumnsAtTheLeastSize) {
    const BrowserState state = filled();
    const QImage with = draw(kLeast, &state);
    const BrowserLayout b(model->layout());
    ASSERT_GE(b.visibleRows(), 6);
    // Every shown row has text in its title and BPM cells.
    for (int i = 0; i < b.visibleRows(); ++i) {
        const Rect row = b.rowRect(i);
        const Rect title{b.columns[0].minX(), row.minY() + 2, 60, row.height() - 4};
        const Rect bpm{b.columns[2].minX(), row.minY() + 2, b.columns[2].width(), row.height() - 4};
        const QColor bg = i == 0 ? Theme::part : at(with, b.columns[0].maxX() - 3, row.minY() + 1);
        EXPECT_GT(inkIn(with, title, bg), 20) << "row " << i;
        EXPECT_GT(inkIn(with, bpm, bg), 10) << "row " << i;
    }
    // The selected row is lit.
    EXPECT_EQ(at(with, b.columns[1].midX(), b.rowRect(0).minY() + 2), Theme::part);
    // A title longer than its column stops short of the next one.
    const Rect row1 = b.rowRect(1);
    const Rect gap{b.columns[1].minX() - 3, row1.minY() + 2, 8, row1.height() - 4};
    EXPECT_EQ(inkIn(with, gap, at(with, gap.minX(), row1.minY() + 1)), 0);
    // The missing file's row carries the mark in the warning colour.
    const Rect row2 = b.rowRect(2);
    const Rect mark{b.columns[0].maxX() - 50, row2.minY() + 3, 48, row2.height() - 6};
    int hot = 0;
    const double s = GetParam();
    for (int y = static_cast<int>(mark.minY() * s); y < static_cast<int>(mark.maxY() * s); ++y)
        for (int x = static_cast<int>(mark.minX() * s); x < static_cast<int>(mark.maxX() * s); ++x)
            hot += with.pixelColor(x, y).red() > 200 && with.pixelColor(x, y).green() < 140;
    EXPECT_GT(hot, 10) << "the missing mark";
}

TEST_P(BrowserPanel, TheKeySheetFitsTheLeastWindow) {
    ViewState windowState;
    windowState.showKeys = true;
    DeckView view;
    view.setViewState(&windowState);
    const double scale = GetParam();
    QImage image = makeCanvasImage(kLeast.width, kLeast.height, scale);
    QPainter p(&image);
    p.scale(scale, scale);
    view.draw(p, *model, kLeast.width, kLeast.height, 1000, false, scale);
    // Too tall for one column at this height, the card takes two: 1040 points wide, centred.
    // Down its left margin, the card (the panel colour over the dimmed window) starts below
    // the window's top and ends above its bottom, and covers most of the height.
    const double margin = (kLeast.width - 1040) / 2 + 6;
    int first = -1, last = -1;
    for (int y = 0; y < static_cast<int>(kLeast.height); ++y) {
        if (at(image, margin, y) != Theme::panel) continue;
        if (first < 0) first = y;
        last = y;
    }
    EXPECT_GT(first, 0);
    EXPECT_LT(last, kLeast.height - 1);
    EXPECT_GT(last - first, kLeast.height * 0.6);
    EXPECT_NE(at(image, margin - 10, kLeast.height / 2), Theme::panel) << "no wider than two columns";
}

TEST(BrowserPanelVersion, TheTextLayerIsDrawnAgainWhenTheOpenBrowserChanges) {
    const auto model = AppModel::create();
    BrowserState state = filled();
    ViewState windowState;
    const std::size_t closed = LayerVersions::textVersion(*model, windowState);
    windowState.browser = &state;
    const std::size_t open = LayerVersions::textVersion(*model, windowState);
    EXPECT_NE(open, closed);
    state.move(1, 6);
    EXPECT_NE(LayerVersions::textVersion(*model, windowState), open);
    state.open = false;
    EXPECT_EQ(LayerVersions::textVersion(*model, windowState), closed) << "a closed browser draws nothing";
}

INSTANTIATE_TEST_SUITE_P(Scales, BrowserPanel, ::testing::Values(1.0, 2.0));

} // namespace
} // namespace padloom
