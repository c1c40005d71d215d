// The headphone cue button's place: beside its fader's top on the strip's outer side, at
// every window size down to the smallest and on every pad shape, inside its deck's half of
// the mixer and clear of the knobs, the fader, the meter and the crossfader.
#include "core/Layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace padloom {
namespace {

constexpr double kTol = 1e-9;

bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() - kTol && inner.maxX() <= outer.maxX() + kTol &&
           inner.minY() >= outer.minY() - kTol && inner.maxY() <= outer.maxY() + kTol;
}

// The nearest distance from `c` to any point of `r` (0 inside).
double distanceTo(const Rect& r, Point c) {
    const double dx = std::max({r.minX() - c.x, 0.0, c.x - r.maxX()});
    const double dy = std::max({r.minY() - c.y, 0.0, c.y - r.maxY()});
    return std::sqrt(dx * dx + dy * dy);
}

struct Shape {
    std::string what;
    Layout layout;
};

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    // The window's smallest content (1120 × 720 less its menu bar), common sizes, a 4K
    // screen, and the floors: a window too narrow for its panels, one too short for its lanes.
    const Size sizes[] = {{1120, 692}, {1120, 720}, {1280, 800}, {1440, 900}, {1472, 876},
                          {1920, 1080}, {2560, 1440}, {3840, 2160}, {600, 900}, {1440, 200}};
    const double aspects[] = {1.3, 1.45, 1.6, 1.8};
    for (const double aspect : aspects) {
        for (const Size s : sizes) {
            const std::string what = std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)) +
                                     " aspect " + std::to_string(aspect);
            out.push_back({what, Layout(s, aspect, false)});
        }
        // The overlay panel, as large as a screen and as small as a user may drag it.
        for (const Size s : {Size{1440, 900}, Size{620, 460}, Size{400, 300}}) {
            const std::string what = "overlay " + std::to_string(int(s.width)) + "x" +
                                     std::to_string(int(s.height)) + " aspect " + std::to_string(aspect);
            out.push_back({what, Layout(Layout::kCompact, s, aspect)});
        }
    }
    return out;
}

TEST(HeadphoneButtonLayoutTest, ItStandsBesideTheFadersTopOfA1440By900Window) {
    const Layout l({1440, 900}, 1.6, false);
    const double u = 575, top = 273.5;
    // Deck 1: the room from the strip's edge (554.4 + 0.015u) to the fader's ticks
    // (637.2 − 0.045u) is 48.3 points wide, less than 0.085u: the button fills it.
    const Rect& r0 = l.decks[0].phonesRect;
    EXPECT_NEAR(r0.minX(), 554.4 + 0.015 * u, kTol);
    EXPECT_NEAR(r0.width(), 48.3, 1e-9);
    EXPECT_NEAR(r0.minY(), top + 0.668 * u, kTol);
    EXPECT_NEAR(r0.height(), 0.06 * u, kTol);
    const Rect& c0 = l.decks[0].phonesCell;
    EXPECT_NEAR(c0.minX(), 554.4, kTol);
    EXPECT_NEAR(c0.maxX(), 637.2 - 0.04 * u, kTol);
    EXPECT_NEAR(c0.minY(), top + 0.655 * u, kTol);
    EXPECT_NEAR(c0.height(), 0.11 * u, kTol);
    // Deck 2 mirrors it about the mixer's centre line.
    const Rect& r1 = l.decks[1].phonesRect;
    EXPECT_NEAR(r1.maxX(), 885.6 - 0.015 * u, kTol);
    EXPECT_NEAR(r1.minX() - 720, 720 - r0.maxX(), 1e-6);
    EXPECT_NEAR(r1.minY(), r0.minY(), kTol);
    EXPECT_NEAR(l.decks[1].phonesCell.maxX(), 885.6, kTol);
}

TEST(HeadphoneButtonLayoutTest, EverySizeAndPadShapeFindsItRoomInTheStrip) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.what);
        const Layout& l = shape.layout;
        const double u = l.unit;
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE("deck " + std::to_string(d + 1));
            const Layout::DeckLayout& D = l.decks[d];
            const Rect& b = D.phonesRect;
            const Rect strip{l.mixer.minX() + d * l.mixer.width() / 2, l.surface.minY(),
                             l.mixer.width() / 2, l.surface.height()};
            // A key a fingertip can find: at least 4 % of the surface's height wide.
            EXPECT_GE(b.width(), 0.04 * u);
            EXPECT_GT(b.height(), 0);
            EXPECT_TRUE(inside(b, strip));
            EXPECT_TRUE(inside(b, D.phonesCell));
            EXPECT_TRUE(inside(D.phonesCell, D.faderCell)) << "the cell is the fader cell's corner";
            // Clear of the knobs (their ticks reach 1.16 radii), the fader's slot, thumb and
            // ticks (0.04u either side of it), the meter and the crossfader.
            for (int k = 0; k < 4; ++k) {
                EXPECT_GT(distanceTo(b, D.knobCenters[k]), 1.16 * D.knobRadius) << "knob " << k;
            }
            const Rect faderReach{D.faderSlot.minX() - 0.04 * u, D.faderSlot.minY() - 0.02 * u,
                                  0.08 * u, D.faderSlot.height() + 0.04 * u};
            EXPECT_FALSE(overlaps(b, faderReach));
            EXPECT_FALSE(overlaps(b, D.meter));
            EXPECT_FALSE(overlaps(b, l.crossCell));
            EXPECT_FALSE(overlaps(D.phonesCell, l.crossCell));
            for (const Rect& other : l.decks[1 - d].knobCells) EXPECT_FALSE(overlaps(b, other));
            // Pressed anywhere on it, the button is what a finger or the pointer takes.
            const Point points[] = {{b.midX(), b.midY()},
                                    {b.minX() + 0.5, b.minY() + 0.5},
                                    {b.maxX() - 0.5, b.maxY() - 0.5}};
            for (const Point p : points) {
                EXPECT_EQ(l.control(p), ControlID::headphones(d));
                EXPECT_EQ(l.core(p), ControlID::headphones(d));
            }
        }
    }
}

TEST(HeadphoneButtonLayoutTest, TheFaderKeepsItsSlotAndTheRestOfItsCell) {
    const Layout l({1440, 900}, 1.6, false);
    const double u = l.unit;
    for (int d = 0; d < 2; ++d) {
        const Layout::DeckLayout& D = l.decks[d];
        const Rect& s = D.faderSlot;
        const double side = d == 0 ? -1 : 1; // towards the strip's outer edge
        // Along the slot's whole length, even beside the button, the fader is what is taken.
        for (const double y : {s.minY() - 0.019 * u, s.minY(), D.phonesRect.midY(), s.maxY()}) {
            EXPECT_EQ(l.control({s.minX() + side * 0.039 * u, y}), ControlID::fader(d));
            EXPECT_EQ(l.core({s.minX(), y}), ControlID::fader(d));
        }
        // Below the button's cell the outer side is the fader's again.
        EXPECT_EQ(l.control({D.phonesRect.midX(), D.phonesCell.maxY() + 1}), ControlID::fader(d));
        // Above the cell, past the strip's gap, is the filter knob's row.
        EXPECT_EQ(l.control({D.phonesRect.midX(), D.phonesCell.minY() - 0.02 * u}), ControlID::filter(d));
    }
}

} // namespace
} // namespace padloom
