#include "core/BrowserLayout.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

// Fixed widths of the short columns, points; title and artist share the rest.
constexpr std::array<double, kBrowserColumns> kFixedWidth{0, 0, 52, 58, 46, 92, 92};
constexpr double kTitleShare = 0.58; // of what the fixed columns leave

} // namespace

BrowserLayout::BrowserLayout(const Layout& L) {
    if (L.compact || L.size.width <= 0) return;
    const double top = L.topBar.maxY() + 4;
    // Above the surface and the side panels' tops (their load buttons stay in reach).
    const double below = std::min({L.surface.minY(), L.decks[0].panel.minY(), L.decks[1].panel.minY()});
    const double bottom =
        std::max(below - kGapAboveSurface, top + kSearchHeight + kHeaderHeight + kRowHeight);
    panel = {L.lanes[0].minX(), top, L.lanes[0].width(), bottom - top};
    search = {panel.minX() + kInset, panel.minY() + kInset / 2, panel.width() - 2 * kInset,
              kSearchHeight - kInset / 2};
    const double bodyTop = search.maxY() + kInset / 2;
    side = {panel.minX(), bodyTop, kSideWidth, panel.maxY() - bodyTop};
    const double tableX = side.maxX() + kInset;
    const double tableW = panel.maxX() - kInset - tableX;
    header = {tableX, bodyTop, tableW, kHeaderHeight};
    list = {tableX, header.maxY(), tableW, panel.maxY() - header.maxY()};
    double fixed = 0;
    for (double w : kFixedWidth) fixed += w;
    const double flexible = std::max(tableW - fixed, 0.0);
    double x = tableX;
    for (int c = 0; c < kBrowserColumns; ++c) {
        double w = kFixedWidth[static_cast<std::size_t>(c)];
        if (c == 0) w = flexible * kTitleShare;
        if (c == 1) w = flexible - flexible * kTitleShare;
        columns[static_cast<std::size_t>(c)] = {x, list.minY(), w, list.height()};
        x += w;
    }
}

int BrowserLayout::visibleRows() const {
    return std::max(1, static_cast<int>(std::floor(list.height() / kRowHeight)));
}

Rect BrowserLayout::rowRect(int i) const {
    return {list.minX(), list.minY() + kRowHeight * i, list.width(), kRowHeight};
}

Rect BrowserLayout::sourceRect(int i) const {
    return {side.minX() + kInset, side.minY() + kRowHeight * (i + 1), side.width() - 2 * kInset,
            kRowHeight};
}

std::optional<int> BrowserLayout::rowAt(Point p) const {
    if (!list.contains(p)) return std::nullopt;
    const int i = static_cast<int>((p.y - list.minY()) / kRowHeight);
    if (i >= visibleRows()) return std::nullopt;
    return i;
}

std::optional<int> BrowserLayout::sourceAt(Point p) const {
    if (!side.contains(p) || p.y < side.minY() + kRowHeight) return std::nullopt;
    return static_cast<int>((p.y - side.minY()) / kRowHeight) - 1;
}

std::optional<BrowserColumn> BrowserLayout::headerAt(Point p) const {
    if (!header.contains(p)) return std::nullopt;
    for (int c = 0; c < kBrowserColumns; ++c) {
        const Rect& col = columns[static_cast<std::size_t>(c)];
        if (p.x >= col.minX() && p.x < col.maxX()) return static_cast<BrowserColumn>(c);
    }
    return std::nullopt;
}

} // namespace padloom
