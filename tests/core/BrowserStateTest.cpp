// The browser's selection, sort and cell texts, and where its panel lies in the window.
#include "core/BrowserLayout.h"
#include "core/BrowserState.h"
#include "core/Layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace padloom {
namespace {

std::vector<BrowserRow> rows(int n, int firstId = 1) {
    std::vector<BrowserRow> out;
    for (int i = 0; i < n; ++i) {
        BrowserRow r;
        r.id = firstId + i;
        r.title = "t" + std::to_string(firstId + i);
        out.push_back(r);
    }
    return out;
}

struct MoveCase {
    const char* name;
    int count, selected, first, delta, visible;
    int wantSelected, wantFirst;
};

TEST(BrowserStateTest, MovingTheSelectionKeepsItInViewAndInTheList) {
    const MoveCase cases[] = {
        {"down one", 20, 0, 0, 1, 5, 1, 0},
        {"down past the view scrolls", 20, 4, 0, 1, 5, 5, 1},
        {"up past the view scrolls", 20, 5, 5, -1, 5, 4, 4},
        {"a page down", 20, 0, 0, 5, 5, 5, 1},
        {"past the end stops on the last", 20, 18, 14, 5, 5, 19, 15},
        {"past the start stops on the first", 20, 2, 0, -5, 5, 0, 0},
        {"nothing selected: down takes the first", 20, -1, 0, 1, 5, 0, 0},
        {"nothing selected: up takes the last", 20, -1, 0, -1, 5, 19, 15},
        {"a short list never scrolls", 3, 0, 0, 10, 5, 2, 0},
    };
    for (const MoveCase& c : cases) {
        BrowserState s;
        s.rows = rows(c.count);
        s.selected = c.selected;
        s.first = c.first;
        const auto before = s.version;
        s.move(c.delta, c.visible);
        EXPECT_EQ(s.selected, c.wantSelected) << c.name;
        EXPECT_EQ(s.first, c.wantFirst) << c.name;
        EXPECT_NE(s.version, before) << c.name << ": the drawing must hear of it";
    }
}

TEST(BrowserStateTest, AnEmptyListHasNoSelectionToMove) {
    BrowserState s;
    s.move(1, 5);
    EXPECT_EQ(s.selected, -1);
    EXPECT_EQ(s.selectedRow(), nullptr);
}

TEST(BrowserStateTest, NewRowsKeepTheSelectedTrackWhenItIsStillListed) {
    BrowserState s;
    s.setRows(rows(10), 4);
    s.select(7, 4);
    ASSERT_EQ(s.selectedRow()->id, 8);
    // The same track further down a longer answer.
    s.setRows(rows(30, -10), 4);
    ASSERT_NE(s.selectedRow(), nullptr);
    EXPECT_EQ(s.selectedRow()->id, 8);
    EXPECT_LE(s.first, s.selected);
    EXPECT_GT(s.first + 4, s.selected) << "in view";
    // An answer without it selects the first row from the top.
    s.setRows(rows(5, 100), 4);
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.first, 0);
    s.setRows({}, 4);
    EXPECT_EQ(s.selected, -1);
}

TEST(BrowserStateTest, AHeaderSortsByItsColumnAndAgainReverses) {
    BrowserState s;
    s.sortBy(BrowserColumn::bpm);
    EXPECT_EQ(s.sort, BrowserColumn::bpm);
    EXPECT_FALSE(s.descending);
    s.sortBy(BrowserColumn::bpm);
    EXPECT_TRUE(s.descending);
    s.sortBy(BrowserColumn::bpm);
    EXPECT_FALSE(s.descending);
    s.sortBy(BrowserColumn::bpm);
    s.sortBy(BrowserColumn::title);
    EXPECT_EQ(s.sort, BrowserColumn::title);
    EXPECT_FALSE(s.descending) << "another column starts ascending";
}

TEST(BrowserStateTest, CellTexts) {
    EXPECT_EQ(BrowserText::duration(0), "");
    EXPECT_EQ(BrowserText::duration(187.4), "3:07");
    EXPECT_EQ(BrowserText::duration(59.6), "1:00");
    EXPECT_EQ(BrowserText::duration(3723), "1:02:03");
    EXPECT_EQ(BrowserText::bpm(std::nullopt), "");
    EXPECT_EQ(BrowserText::bpm(128.0), "128");
    EXPECT_EQ(BrowserText::bpm(127.46), "127.5");
    EXPECT_EQ(BrowserText::bpm(0.0), "");
    const std::int64_t now = 1797553200; // 2026-12-18 00:20 UTC
    EXPECT_EQ(BrowserText::date(now - 60, now, 0), "today 00:19");
    EXPECT_EQ(BrowserText::date(now - 3600, now, 0), "2026-12-17");
    // In a zone an hour ahead it is 01:20 on the 18th, and 23:20 UTC on the 17th is 00:20 there.
    EXPECT_EQ(BrowserText::date(now - 3600, now, 3600), "today 00:20");
    EXPECT_EQ(BrowserText::date(0, now, 0), "1970-01-01");
    EXPECT_EQ(BrowserText::date(951782400, now, 0), "2000-02-29");
}

TEST(BrowserLayoutTest, ThePanelCoversTheLanesAndLeavesTheSurfaceAndPanelsFree) {
    // The least window, the default one, a large one.
    for (const Size size : {Size{1120, 690}, Size{1472, 876}, Size{2560, 1400}}) {
        const Layout L(size, 1.6, false, true);
        const BrowserLayout b(L);
        const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_GE(b.panel.minX(), 0) << at;
        EXPECT_LE(b.panel.maxX(), size.width) << at;
        EXPECT_GE(b.panel.minY(), L.topBar.maxY()) << at;
        EXPECT_LE(b.panel.maxY(), L.surface.minY()) << at << ": the surface stays playable";
        for (const auto& deck : L.decks)
            EXPECT_LE(b.panel.maxY(), deck.panel.minY()) << at << ": the side panels stay in reach";
        for (const Rect& lane : L.lanes) {
            EXPECT_LE(b.panel.minY(), lane.minY()) << at << ": over the lanes";
            EXPECT_GE(b.panel.maxY(), lane.maxY()) << at;
        }
        EXPECT_GE(b.visibleRows(), 6) << at << ": a useful list even at the least size";
        EXPECT_LE(b.list.maxY(), b.panel.maxY()) << at;
        EXPECT_LE(b.columns.back().maxX(), b.panel.maxX()) << at;
        EXPECT_GE(b.columns[0].width(), 120) << at << ": titles readable";
        // The rows and headers the pointer finds are the ones drawn.
        EXPECT_EQ(b.rowAt({b.list.minX() + 4, b.list.minY() + 1}), 0) << at;
        EXPECT_EQ(b.rowAt({b.list.minX() + 4, b.rowRect(2).midY()}), 2) << at;
        EXPECT_EQ(b.headerAt({b.columns[2].midX(), b.header.midY()}), BrowserColumn::bpm) << at;
        EXPECT_EQ(b.sourceAt({b.side.midX(), b.sourceRect(1).midY()}), 1) << at;
        EXPECT_FALSE(b.rowAt({b.list.minX() + 4, b.list.maxY() + 1})) << at;
    }
}

TEST(BrowserLayoutTest, TheCompactLayoutHasNoBrowser) {
    const BrowserLayout b(Layout(Layout::kCompact, {900, 400}, 1.6));
    EXPECT_EQ(b.panel.width(), 0);
}

} // namespace
} // namespace padloom
