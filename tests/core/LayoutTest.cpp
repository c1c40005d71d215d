#include "core/Layout.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace padloom {
namespace {

constexpr double kTol = 1e-9;

void expectRect(const Rect& r, double x, double y, double w, double h, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(r.x, x, kTol);
    EXPECT_NEAR(r.y, y, kTol);
    EXPECT_NEAR(r.w, w, kTol);
    EXPECT_NEAR(r.h, h, kTol);
}

void expectPoint(Point p, double x, double y, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(p.x, x, kTol);
    EXPECT_NEAR(p.y, y, kTol);
}

// A 1440 × 900 window, aspect 1.6, title buttons on the left: the surface is width-bound
// because 1.6 × 602 > 920.
TEST(LayoutTest, FullLayoutOfA1440By900Window) {
    const Layout l({1440, 900}, 1.6, false);

    EXPECT_EQ(l.size, (Size{1440, 900}));
    EXPECT_EQ(l.aspect, 1.6);
    EXPECT_FALSE(l.compact);
    EXPECT_FALSE(l.buttonsOnRight);
    EXPECT_EQ(l.header, Rect{});
    EXPECT_EQ(l.logoX, 98);
    EXPECT_EQ(l.meterMaxX, 1422);
    expectRect(l.topBar, 0, 0, 1440, 46, "topBar");
    expectRect(l.padPill, 570, 9, 300, 28, "padPill");
    expectRect(l.modePill, 248, 11, 196, 24, "modePill");
    expectRect(l.footer, 0, 872, 1440, 28, "footer");
    expectRect(l.lanes[0], 12, 56, 1416, 90, "lane 0");
    expectRect(l.lanes[1], 12, 148, 1416, 90, "lane 1");
    expectRect(l.phaseMeter, 570, 245, 300, 6, "phaseMeter");
    expectRect(l.surface, 260, 273.5, 920, 575, "surface");
    EXPECT_NEAR(l.unit, 575, kTol);
    expectRect(l.mixer, 554.4, 273.5, 331.2, 575, "mixer");

    // Crossfader: cell along the bottom of the mixer, slot half-length min(0.34·331.2, 115).
    expectRect(l.crossCell, 554.4 + 5.75, 273.5 + 503.125, 331.2 - 11.5, 71.875, "crossCell");
    expectRect(l.crossSlot, 720 - 112.608, 273.5 + 540.5, 2 * 112.608, 0, "crossSlot");

    const auto& d0 = l.decks[0];
    EXPECT_NEAR(d0.jogRadius, 126.5, kTol);
    expectPoint(d0.jogCenter, 407.2, 420.125, "jogCenter 0");
    // Lower band: t = 566.75, b = 831.25, T = 264.5; sync height s = 69, e = 635.75.
    expectRect(d0.tempoCell, 271.5, 566.75, 43.125, 264.5, "tempoCell 0");
    expectRect(d0.tempoSlot, 293.0625, 831.25 - 17.25 - 172.5, 0, 172.5, "tempoSlot 0");
    // Button column from 331.875 to 537.15.
    const double bx = 331.875, bw = 537.15 - 331.875;
    expectRect(d0.syncCell, bx, 561.0, bw, 74.75, "syncCell 0");
    expectRect(d0.syncRect, bx + (bw - 102.6375) / 2, 572.5, 102.6375, 40.25, "syncRect 0");
    expectPoint(d0.buttons[0], bx + bw / 4, 733.5, "cue 0");
    expectPoint(d0.buttons[1], bx + 3 * bw / 4, 733.5, "play 0");
    expectRect(d0.buttonCells[0], bx, 635.75, bw / 2, 848.5 - 635.75, "cue cell 0");
    expectRect(d0.buttonCells[1], bx + bw / 2, 635.75, bw / 2, 848.5 - 635.75, "play cell 0");
    EXPECT_NEAR(d0.buttonRadius, 46, kTol);
    EXPECT_NEAR(d0.knobRadius, 0.37 * 0.155 * 575, kTol);
    EXPECT_NEAR(d0.knobRadius, 32.976, 1e-3);
    const double row = 0.155 * 575, k0 = 273.5 + 11.5;
    for (int i = 0; i < 4; ++i) {
        expectPoint(d0.knobCenters[i], 554.4 + 82.8, k0 + (i + 0.5) * row, "knob centre 0");
        expectRect(d0.knobCells[i], 554.4, k0 + i * row, 165.6, row, "knob cell 0");
    }
    expectRect(d0.faderCell, 554.4, 273.5 + 376.625, 165.6, 123.625, "faderCell 0");
    expectRect(d0.faderSlot, 637.2, 273.5 + 393.875, 0, 89.125, "faderSlot 0");
    expectRect(d0.meter, 720 - 9.775, 273.5 + 393.875, 6.325, 89.125, "meter 0");
    expectRect(d0.panel, 12, 260, 236, 602, "panel 0");
    expectRect(d0.loadButton, 248 - 74, 275, 58, 24, "loadButton 0");
    expectRect(d0.overview, 28, 360, 204, 44, "overview 0");

    const auto& d1 = l.decks[1];
    EXPECT_NEAR(d1.jogRadius, 126.5, kTol);
    expectPoint(d1.jogCenter, 1180 - 147.2, 420.125, "jogCenter 1");
    // The right deck's tempo sits at its outer (right) edge, the buttons inside it.
    expectRect(d1.tempoCell, 1180 - 11.5 - 43.125, 566.75, 43.125, 264.5, "tempoCell 1");
    const double bx1 = 885.6 + 17.25;
    expectRect(d1.syncCell, bx1, 561.0, bw, 74.75, "syncCell 1");
    expectPoint(d1.buttons[0], bx1 + bw / 4, 733.5, "cue 1");
    expectPoint(d1.buttons[1], bx1 + 3 * bw / 4, 733.5, "play 1");
    for (int i = 0; i < 4; ++i) {
        expectRect(d1.knobCells[i], 720, k0 + i * row, 165.6, row, "knob cell 1");
    }
    expectRect(d1.faderSlot, 554.4 + 0.75 * 331.2, 273.5 + 393.875, 0, 89.125, "faderSlot 1");
    expectRect(d1.meter, 720 + 3.45, 273.5 + 393.875, 6.325, 89.125, "meter 1");
    expectRect(d1.panel, 1192, 260, 236, 602, "panel 1");
    expectRect(d1.loadButton, 1428 - 74, 275, 58, 24, "loadButton 1");
    expectRect(d1.overview, 1208, 360, 204, 44, "overview 1");
}

TEST(LayoutTest, PanelRowsFollowTheOverview) {
    const Layout l({1440, 900}, 1.6, false);
    const Layout::PanelRows rows(l.decks[1]);
    EXPECT_NEAR(rows.left, 1210, kTol);
    EXPECT_NEAR(rows.right, 1410, kTol);
    EXPECT_NEAR(rows.timeRow, 438, kTol);
    EXPECT_NEAR(rows.tempoRow, 478, kTol);
    EXPECT_NEAR(rows.syncRow, 528, kTol);
    EXPECT_NEAR(rows.beatRow, 592, kTol);
    EXPECT_NEAR(rows.loopRow, 632, kTol);
    EXPECT_NEAR(rows.bottom, 862, kTol);
}

TEST(LayoutTest, HeightBoundSurfaceFillsTheAvailableBand) {
    // Wide window: 1.6 × avail is below the width limit, so the surface takes the full band.
    const Layout l({2400, 900}, 1.6, false);
    EXPECT_NEAR(l.surface.height(), 602, kTol);
    EXPECT_NEAR(l.surface.width(), 1.6 * 602, kTol);
    EXPECT_NEAR(l.surface.minY(), 260, kTol);
    EXPECT_NEAR(l.surface.midX(), 1200, kTol);
    EXPECT_NEAR(l.unit, 602, kTol);
}

TEST(LayoutTest, LaneHeightIsClampedBetween66And98) {
    struct Case {
        double height;
        double lane;
    };
    for (const Case c : {Case{400, 66}, Case{700, 70}, Case{980, 98}, Case{2000, 98}}) {
        SCOPED_TRACE(c.height);
        const Layout l({1440, c.height}, 1.6, false);
        EXPECT_NEAR(l.lanes[0].height(), c.lane, kTol);
        EXPECT_NEAR(l.lanes[1].minY(), 56 + c.lane + 2, kTol);
    }
}

TEST(LayoutTest, NarrowWindowGetsTheMinimumSurfaceWidth) {
    // m = 600 − 48 − 472 = 80, so the surface is floored at 200 points.
    const Layout l({600, 900}, 1.6, false);
    EXPECT_NEAR(l.surface.width(), 200, kTol);
    EXPECT_NEAR(l.surface.height(), 125, kTol);
    EXPECT_NEAR(l.surface.minX(), 200, kTol);
    EXPECT_NEAR(l.decks[0].panel.width(), 176, kTol);
    EXPECT_NEAR(l.decks[1].panel.width(), 176, kTol);
    EXPECT_NEAR(l.decks[1].panel.minX(), 412, kTol);
}

TEST(LayoutTest, PanelWidthsBelow248PointsAreNegativeAsComputed) {
    const Layout l({200, 900}, 1.6, false);
    EXPECT_NEAR(l.surface.x, 0, kTol);
    EXPECT_NEAR(l.decks[0].panel.w, -24, kTol);
    EXPECT_NEAR(l.decks[1].panel.w, 200 - 12 - 212, kTol);
}

TEST(LayoutTest, VeryShortWindowKeepsAvailAt100) {
    const Layout l({1440, 200}, 1.6, false);
    // top = 56 + 66 + 2 + 66 + 22 = 212, far below the footer: avail is floored at 100.
    EXPECT_NEAR(l.surface.height(), 100, kTol);
    EXPECT_NEAR(l.surface.minY(), 212, kTol);
    EXPECT_NEAR(l.decks[0].panel.height(), 100, kTol);
}

TEST(LayoutTest, CompactLayoutHoldsAHeaderAndTheSurface) {
    // Width-bound: (620 − 20) / 1.6 = 375 fits under avail = 460 − 40 = 420.
    const Layout l(Layout::kCompact, {620, 460}, 1.6);
    EXPECT_TRUE(l.compact);
    EXPECT_FALSE(l.buttonsOnRight);
    EXPECT_EQ(l.logoX, 98);
    EXPECT_EQ(l.meterMaxX, 0);
    expectRect(l.header, 0, 0, 620, 30, "header");
    expectRect(l.surface, 10, 30 + 22.5, 600, 375, "surface");
    EXPECT_NEAR(l.unit, 375, kTol);
    for (const Rect* r :
         {&l.topBar, &l.padPill, &l.modePill, &l.phaseMeter, &l.footer, &l.lanes[0], &l.lanes[1]}) {
        EXPECT_EQ(*r, Rect{});
    }
    for (const auto& deck : l.decks) {
        EXPECT_EQ(deck.panel, Rect{});
        EXPECT_EQ(deck.loadButton, Rect{});
        EXPECT_EQ(deck.overview, Rect{});
        EXPECT_GT(deck.jogRadius, 0);
    }
    EXPECT_NEAR(l.mixer.width(), 0.36 * 600, kTol);
}

TEST(LayoutTest, CompactLayoutIsHeightBoundWithoutAFloor) {
    // avail = 100 − 40 = 60, well below both the width-bound height and the full layout's floor.
    const Layout l(Layout::kCompact, {620, 100}, 1.6);
    EXPECT_NEAR(l.surface.height(), 60, kTol);
    EXPECT_NEAR(l.surface.width(), 96, kTol);
    EXPECT_NEAR(l.surface.minX(), 262, kTol);
    EXPECT_NEAR(l.surface.minY(), 30, kTol);
    EXPECT_NEAR(l.unit, 60, kTol);
}

TEST(LayoutTest, DefaultLayoutHasZeroGeometryAndFullArrays) {
    const Layout l;
    EXPECT_EQ(l.size, Size{});
    EXPECT_EQ(l.aspect, 1.6);
    EXPECT_EQ(l.unit, 1.0);
    EXPECT_EQ(l.logoX, 98);
    EXPECT_EQ(l.surface, Rect{});
    EXPECT_FALSE(l.compact);
    EXPECT_FALSE(l.buttonsOnRight);
    EXPECT_EQ(l.decks[0], Layout::DeckLayout{});
    EXPECT_EQ(l.decks[1].knobCells[3], Rect{});
}

TEST(LayoutTest, RebuildingGivesTheSameLayoutWithoutStalePanels) {
    const Layout full({1440, 900}, 1.6, false);
    EXPECT_EQ(full, Layout({1440, 900}, 1.6, false));

    // The overlay's layout, built over the full one, must not keep the old panels.
    Layout l = full;
    l = Layout(Layout::kCompact, {1440, 900}, 1.6);
    for (const auto& deck : l.decks) {
        EXPECT_EQ(deck.panel, Rect{});
        EXPECT_EQ(deck.overview, Rect{});
    }
    // And back again: identical to a fresh build.
    l = Layout({1440, 900}, 1.6, false);
    EXPECT_EQ(l, full);
}

TEST(LayoutTest, ButtonsOnRightMovesOnlyTheLogoPillAndMeter) {
    const Layout left({1440, 900}, 1.6, false);
    const Layout right({1440, 900}, 1.6, true);

    EXPECT_EQ(right.logoX, 30);
    EXPECT_EQ(right.meterMaxX, 1440 - 92);
    expectRect(right.modePill, 180, 11, 196, 24, "modePill");
    EXPECT_TRUE(right.buttonsOnRight);

    // Put back the three fields and the flag: everything else must already agree.
    Layout undone = right;
    undone.logoX = left.logoX;
    undone.meterMaxX = left.meterMaxX;
    undone.modePill = left.modePill;
    // The record button stands a fixed distance left of the meter's end, and moves with it.
    EXPECT_EQ(right.recordButton.maxX() - right.meterMaxX, left.recordButton.maxX() - left.meterMaxX);
    undone.recordButton = left.recordButton;
    undone.buttonsOnRight = false;
    EXPECT_EQ(undone, left);
}

TEST(LayoutTest, SystemTitleBarLeavesNoRoomForTitleButtons) {
    // Whichever side the buttons would be on, the system draws them outside the content:
    // the logo takes the 30-point position and the meter runs to the right margin.
    for (const bool buttonsOnRight : {false, true}) {
        const Layout l({1440, 900}, 1.6, buttonsOnRight, true);
        EXPECT_EQ(l.logoX, 30) << buttonsOnRight;
        EXPECT_EQ(l.meterMaxX, 1440 - 18) << buttonsOnRight;
        expectRect(l.modePill, 180, 11, 196, 24, "modePill");
        EXPECT_TRUE(l.systemTitleBar);
        // The surface and panels do not move.
        const Layout plain({1440, 900}, 1.6, buttonsOnRight);
        EXPECT_EQ(l.surface, plain.surface);
        EXPECT_EQ(l.decks[0].panel, plain.decks[0].panel);
        EXPECT_EQ(l.decks[1].panel, plain.decks[1].panel);
    }
}

TEST(LayoutTest, PadPillStaysClearOfTheModePillsFurniture) {
    // Centred where there is room; in a narrow window it moves right of the mode pill's key
    // chip and MIDI-out light instead of covering them.
    struct Case {
        double width;
        bool systemTitleBar;
        double padPillX;
    };
    const Case cases[] = {
        {1440, true, 570},        {1440, false, 570}, {1300, true, 500},
        {1284, true, 492},        {1283, true, 492},  {1120, true, 376 + 116},
        {1120, false, 444 + 116}, {2560, true, 1130}, {1200, false, 560},
    };
    for (const Case& c : cases) {
        const Layout l({c.width, 720}, 1.6, false, c.systemTitleBar);
        EXPECT_DOUBLE_EQ(l.padPill.minX(), c.padPillX) << c.width << " " << c.systemTitleBar;
        EXPECT_GE(l.padPill.minX(), l.modePill.maxX() + 116) << c.width;
        EXPECT_EQ(l.padPill.width(), 300);
    }
}

} // namespace
} // namespace padloom
