#pragma once
// Where the library browser lies in the window and where each of its parts is: the drawing
// and the pointer both place things on this, so they always agree. The panel covers the lanes
// and the phase meter, from below the top bar to above the controller surface and the side
// panels, so that they and the footer stay in reach while it is open.

#include "core/BrowserState.h"
#include "core/Geometry.h"
#include "core/Layout.h"

#include <array>
#include <optional>

namespace padloom {

struct BrowserLayout {
    static constexpr double kRowHeight = 18;
    static constexpr double kSearchHeight = 28;
    static constexpr double kHeaderHeight = 20;
    static constexpr double kSideWidth = 150;
    static constexpr double kInset = 8;
    static constexpr double kTextSize = 12;    ///< rows and the side list
    static constexpr double kCaptionSize = 10; ///< column headers
    static constexpr double kGapAboveSurface = 6;

    Rect panel;  ///< the whole panel; empty in the compact layout
    Rect search; ///< the search field, along the top
    Rect side;   ///< the side list: all tracks, history, crates
    Rect header; ///< the column headers
    Rect list;   ///< the rows
    std::array<Rect, kBrowserColumns> columns{}; ///< each column's cells, full list height

    explicit BrowserLayout(const Layout& L);

    /// Whole rows the list shows (at least 1).
    int visibleRows() const;
    /// The row on screen at `p` (an index from `first`), if `p` is on a row slot.
    std::optional<int> rowAt(Point p) const;
    /// The side list's entry slot at `p`.
    std::optional<int> sourceAt(Point p) const;
    /// The column header at `p`.
    std::optional<BrowserColumn> headerAt(Point p) const;
    /// Row slot `i` of the list (from the top of the list).
    Rect rowRect(int i) const;
    /// Slot `i` of the side list.
    Rect sourceRect(int i) const;
};

} // namespace padloom
