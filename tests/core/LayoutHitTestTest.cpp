#include "core/Layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace padloom {
namespace {

using Id = std::optional<ControlID>;

std::string describe(const Id& id) {
    return id ? id->text() : "nothing";
}

struct HitCase {
    const char* what;
    Point p;
    Id control; // expected from control(at:)
    Id core;    // expected from core(at:)
};

void checkCases(const Layout& l, std::initializer_list<HitCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(l.control(c.p)), describe(c.control));
        EXPECT_EQ(describe(l.core(c.p)), describe(c.core));
    }
}

class LayoutHitTestTest : public ::testing::Test {
  protected:
    const Layout l{{1440, 900}, 1.6, false};
    const double u = l.unit;
    const Layout::DeckLayout& d0 = l.decks[0];
    const Layout::DeckLayout& d1 = l.decks[1];

    Point jogAt(const Layout::DeckLayout& d, double radii) const {
        return {d.jogCenter.x, d.jogCenter.y - radii * d.jogRadius}; // straight up
    }
};

TEST_F(LayoutHitTestTest, PlatterHasATwoPercentTouchMarginButNoCoreMargin) {
    checkCases(l, {
                      {"centre", d0.jogCenter, ControlID::jog(0), ControlID::jog(0)},
                      {"0.99 R", jogAt(d0, 0.99), ControlID::jog(0), ControlID::jog(0)},
                      {"1.01 R", jogAt(d0, 1.01), ControlID::jog(0), std::nullopt},
                      {"1.019 R", jogAt(d0, 1.019), ControlID::jog(0), std::nullopt},
                      {"1.021 R", jogAt(d0, 1.021), std::nullopt, std::nullopt},
                      {"right 1.01 R", jogAt(d1, 1.01), ControlID::jog(1), std::nullopt},
                  });
}

TEST_F(LayoutHitTestTest, PlatterMarginWinsOverAnOverlappingCell) {
    // Stretch the tempo cell up over the platter's edge: the platter is tested first.
    Layout stretched = l;
    auto& cell = stretched.decks[0].tempoCell;
    cell = {cell.x, d0.jogCenter.y, 400, 400};
    const Point p{d0.jogCenter.x + 1.01 * d0.jogRadius, d0.jogCenter.y};
    EXPECT_EQ(describe(stretched.control(p)), "jog(0)");
    const Point beyond{d0.jogCenter.x + 1.03 * d0.jogRadius, d0.jogCenter.y};
    EXPECT_EQ(describe(stretched.control(beyond)), "tempo(0)");
}

TEST_F(LayoutHitTestTest, ButtonColumnSplitsIntoCueLeftAndPlayRight) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const auto& deck = l.decks[d];
        const Rect& cueCell = deck.buttonCells[0];
        const double y = deck.buttons[0].y;
        const double half = cueCell.maxX();
        checkCases(l,
                   {
                       {"left edge", {cueCell.minX(), y}, ControlID::cue(d), std::nullopt},
                       {"cue centre", deck.buttons[0], ControlID::cue(d), ControlID::cue(d)},
                       {"cue rim",
                        {deck.buttons[0].x, y + deck.buttonRadius},
                        ControlID::cue(d),
                        ControlID::cue(d)},
                       {"just left of middle", {half - 0.01, y}, ControlID::cue(d), std::nullopt},
                       {"middle", {half, y}, ControlID::play(d), std::nullopt},
                       {"play centre", deck.buttons[1], ControlID::play(d), ControlID::play(d)},
                       {"outside play rim",
                        {deck.buttons[1].x, y + deck.buttonRadius + 0.5},
                        ControlID::play(d),
                        std::nullopt},
                   });
    }
}

TEST_F(LayoutHitTestTest, SyncCellIsLargerThanItsDrawnButton) {
    checkCases(l, {
                      {"drawn",
                       {d0.syncRect.midX(), d0.syncRect.midY()},
                       ControlID::sync(0),
                       ControlID::sync(0)},
                      {"cell corner",
                       {d0.syncCell.minX() + 1, d0.syncCell.minY() + 1},
                       ControlID::sync(0),
                       std::nullopt},
                      {"right deck drawn",
                       {d1.syncRect.midX(), d1.syncRect.midY()},
                       ControlID::sync(1),
                       ControlID::sync(1)},
                  });
}

TEST_F(LayoutHitTestTest, KnobCoreReaches115PercentOfItsRadius) {
    const ControlID ids[4] = {ControlID::eqHigh(1), ControlID::eqMid(1), ControlID::eqLow(1),
                              ControlID::filter(1)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Point c = d1.knobCenters[i];
        const double r = d1.knobRadius;
        checkCases(l, {
                          {"centre", c, ids[i], ids[i]},
                          {"1.149 r", {c.x + 1.149 * r, c.y}, ids[i], ids[i]},
                          {"1.151 r", {c.x + 1.151 * r, c.y}, ids[i], std::nullopt},
                          {"cell edge", {d1.knobCells[i].maxX() - 0.5, c.y}, ids[i], std::nullopt},
                      });
    }
    EXPECT_EQ(describe(l.control(d0.knobCenters[0])), "eqHigh(0)");
    EXPECT_EQ(describe(l.control(d0.knobCenters[3])), "filter(0)");
}

TEST_F(LayoutHitTestTest, SlotCoresAreEnlargedBands) {
    const Rect& fs = d0.faderSlot;
    const Rect& ts = d1.tempoSlot;
    const double mid = fs.midY();
    checkCases(
        l,
        {
            {"fader slot", {fs.minX(), mid}, ControlID::fader(0), ControlID::fader(0)},
            {"fader 0.029u right",
             {fs.minX() + 0.029 * u, mid},
             ControlID::fader(0),
             ControlID::fader(0)},
            {"fader 0.031u right", {fs.minX() + 0.031 * u, mid}, ControlID::fader(0), std::nullopt},
            {"fader 0.029u left",
             {fs.minX() - 0.029 * u, mid},
             ControlID::fader(0),
             ControlID::fader(0)},
            {"fader 0.019u above top",
             {fs.minX(), fs.minY() - 0.019 * u},
             ControlID::fader(0),
             ControlID::fader(0)},
            {"fader 0.021u above top",
             {fs.minX(), fs.minY() - 0.021 * u},
             ControlID::fader(0),
             std::nullopt},
            {"fader 0.019u below end",
             {fs.minX(), fs.maxY() + 0.019 * u},
             ControlID::fader(0),
             ControlID::fader(0)},
            {"tempo slot", {ts.minX(), ts.midY()}, ControlID::tempo(1), ControlID::tempo(1)},
            {"tempo 0.029u left",
             {ts.minX() - 0.029 * u, ts.midY()},
             ControlID::tempo(1),
             ControlID::tempo(1)},
            {"tempo 0.031u left",
             {ts.minX() - 0.031 * u, ts.midY()},
             ControlID::tempo(1),
             std::nullopt},
        });
}

TEST_F(LayoutHitTestTest, CrossfaderCoreIsABandAroundItsLine) {
    const Rect& cs = l.crossSlot;
    const double y = cs.minY();
    checkCases(
        l, {
               {"on the line", {cs.midX(), y}, ControlID::crossfader(), ControlID::crossfader()},
               {"0.029u above",
                {cs.midX(), y - 0.029 * u},
                ControlID::crossfader(),
                ControlID::crossfader()},
               {"0.031u above", {cs.midX(), y - 0.031 * u}, ControlID::crossfader(), std::nullopt},
               {"0.029u below",
                {cs.midX(), y + 0.029 * u},
                ControlID::crossfader(),
                ControlID::crossfader()},
               {"0.019u past the left end",
                {cs.minX() - 0.019 * u, y},
                ControlID::crossfader(),
                ControlID::crossfader()},
               {"0.021u past the left end",
                {cs.minX() - 0.021 * u, y},
                ControlID::crossfader(),
                std::nullopt},
               {"0.021u past the right end",
                {cs.maxX() + 0.021 * u, y},
                ControlID::crossfader(),
                std::nullopt},
           });
}

TEST_F(LayoutHitTestTest, GapsAndFarPointsHoldNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Rect& s = l.surface;
    checkCases(
        l, {
               {"between platter and band",
                {d0.jogCenter.x, d0.syncCell.minY() - 2},
                std::nullopt,
                std::nullopt},
               {"above the platter", {d0.jogCenter.x, s.minY() + 1}, std::nullopt, std::nullopt},
               {"1.5 outside the left edge",
                {s.minX() - 1.5, d0.jogCenter.y},
                std::nullopt,
                std::nullopt},
               {"far top-left", {-1e6, -1e6}, std::nullopt, std::nullopt},
               {"far right", {1e9, d0.jogCenter.y}, std::nullopt, std::nullopt},
               {"window top bar", {720, 20}, std::nullopt, std::nullopt},
               {"side panel", {100, 500}, std::nullopt, std::nullopt},
               {"infinite", {inf, -inf}, std::nullopt, std::nullopt},
               {"not a number", {nan, nan}, std::nullopt, std::nullopt},
           });
}

TEST_F(LayoutHitTestTest, TwoPointMarginAroundTheSurface) {
    // The real cells end at the surface's edge; shrink the surface so that the crossfader's
    // cell sticks out below it and the margin itself decides.
    Layout shrunk = l;
    shrunk.surface = {l.surface.x, l.surface.y, l.surface.w, l.surface.h - 10};
    const double edge = shrunk.surface.maxY();
    const double x = l.crossCell.midX();
    EXPECT_EQ(describe(shrunk.control({x, edge + 1.5})), "crossfader");
    EXPECT_EQ(describe(shrunk.control({x, edge + 1.99})), "crossfader");
    EXPECT_EQ(describe(shrunk.control({x, edge + 2.0})), "nothing");
    EXPECT_EQ(describe(shrunk.control({x, edge + 2.5})), "nothing");
    EXPECT_EQ(describe(l.control({x, edge + 2.5})), "crossfader");
}

TEST_F(LayoutHitTestTest, EveryCellNamesItsControl) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const auto& deck = l.decks[d];
        auto centre = [](const Rect& r) { return Point{r.midX(), r.midY()}; };
        EXPECT_EQ(l.control(centre(deck.syncCell)), ControlID::sync(d));
        EXPECT_EQ(l.control(centre(deck.tempoCell)), ControlID::tempo(d));
        EXPECT_EQ(l.control(centre(deck.faderCell)), ControlID::fader(d));
        EXPECT_EQ(l.control({deck.knobCells[2].minX(), deck.knobCells[2].minY()}),
                  ControlID::eqLow(d));
    }
    EXPECT_EQ(l.control({l.crossCell.minX(), l.crossCell.minY()}), ControlID::crossfader());
}

TEST_F(LayoutHitTestTest, KnobCenterOnlyForKnobs) {
    struct Case {
        ControlID id;
        std::optional<Point> centre;
    };
    const Case cases[] = {
        {ControlID::eqHigh(0), d0.knobCenters[0]}, {ControlID::eqMid(0), d0.knobCenters[1]},
        {ControlID::eqLow(1), d1.knobCenters[2]},  {ControlID::filter(1), d1.knobCenters[3]},
        {ControlID::crossfader(), std::nullopt},   {ControlID::jog(0), std::nullopt},
        {ControlID::play(1), std::nullopt},        {ControlID::tempo(0), std::nullopt},
        {ControlID::fader(1), std::nullopt},       {ControlID::loop(0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.text());
        EXPECT_EQ(l.knobCenter(c.id), c.centre);
    }
}

TEST(LayoutHitTestDefault, LayoutWithoutASizeHoldsNothing) {
    // Before the first frame every rect is zero; the origin must not resolve to a
    // zero-radius platter or button.
    const Layout l;
    for (const Point p : {Point{0, 0}, Point{1, 1}, Point{-1, 0}}) {
        EXPECT_EQ(describe(l.control(p)), "nothing");
        EXPECT_EQ(describe(l.core(p)), "nothing");
    }
}

TEST(LayoutHitTestCompact, CompactSurfaceHitsLikeTheFullOne) {
    const Layout l(Layout::kCompact, {620, 460}, 1.6);
    EXPECT_EQ(l.control(l.decks[1].jogCenter), ControlID::jog(1));
    EXPECT_EQ(l.core(l.decks[0].knobCenters[1]), ControlID::eqMid(0));
    EXPECT_EQ(describe(l.control({5, 100})), "nothing");
}

} // namespace
} // namespace padloom
