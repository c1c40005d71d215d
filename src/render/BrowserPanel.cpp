#include "render/BrowserPanel.h"

#include "core/BrowserLayout.h"
#include "render/Paint.h"
#include "render/Renderer.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace padloom {
namespace {

using Theme::Weight;
using B = BrowserLayout;

constexpr double kCellPad = 6;
constexpr const char* kMissingMark = "missing";

const std::string& cell(const BrowserRow& row, BrowserColumn c) {
    switch (c) {
    case BrowserColumn::title: return row.title;
    case BrowserColumn::artist: return row.artist;
    case BrowserColumn::bpm: return row.bpm;
    case BrowserColumn::duration: return row.duration;
    case BrowserColumn::key: return row.key;
    case BrowserColumn::dateAdded: return row.added;
    case BrowserColumn::lastPlayed: return row.played;
    }
    return row.title;
}

bool numeric(BrowserColumn c) { return c == BrowserColumn::bpm || c == BrowserColumn::duration; }

void drawCell(QPainter& p, const std::string& text, const Rect& col, double midY,
              const Theme::TextStyle& style, const QColor& color, bool right) {
    const double room = col.width() - 2 * kCellPad;
    if (room <= 0 || text.empty()) return;
    const std::string shown = Renderer::fit(text, style.size, style.weight, room);
    if (right) {
        drawLabel(p, shown, {col.maxX() - kCellPad, midY}, Anchor::trailing, style, color);
    } else {
        drawLabel(p, shown, {col.minX() + kCellPad, midY}, Anchor::leading, style, color);
    }
}

void drawSearch(QPainter& p, const B& b, const BrowserState& s) {
    paint::fillRounded(p, b.search, 6, Theme::well);
    paint::strokeRounded(p, b.search, 6, Theme::hairline, 1);
    const double midY = b.search.midY();
    const Theme::TextStyle style = Theme::text(B::kTextSize + 1);
    const double x = b.search.minX() + 10;
    if (s.search.empty()) {
        drawLabel(p, kBrowserSearchHint, {x, midY}, Anchor::leading, style, Theme::ink3);
    } else {
        const std::string shown = Renderer::fit(s.search, style.size, style.weight, b.search.width() - 140);
        drawLabel(p, shown, {x, midY}, Anchor::leading, style, Theme::ink);
        // The caret after the text.
        const double cx = x + textWidth(shown, style) + 1;
        paint::fill(p, cx, midY - 7, 1.5, 14, Theme::ink2);
    }
    std::string count = s.searching ? "Searching…"
                                    : std::to_string(s.rows.size()) + (s.more ? "+" : "") + " tracks";
    if (!s.message.empty()) count = s.message;
    drawLabel(p, count, {b.search.maxX() - 10, midY}, Anchor::trailing, Theme::text(B::kCaptionSize + 1),
              s.message.empty() ? Theme::ink3 : Theme::hot);
}

void drawSide(QPainter& p, const B& b, const BrowserState& s) {
    paint::fill(p, b.side.maxX(), b.side.minY(), 1, b.side.height(), Theme::hairlineSoft);
    drawLabel(p, "Library", {b.side.minX() + B::kInset + kCellPad, b.side.minY() + B::kRowHeight / 2},
              Anchor::leading, Theme::caption(B::kCaptionSize), Theme::ink3);
    const int places = static_cast<int>(b.side.height() / B::kRowHeight) - 1;
    for (int i = 0; i < static_cast<int>(s.sources.size()) && i < places; ++i) {
        const BrowserSource& src = s.sources[static_cast<std::size_t>(i)];
        const Rect r = b.sourceRect(i);
        const bool chosen = i == s.source;
        if (chosen) paint::fillRounded(p, r, 4, Theme::part);
        const Theme::TextStyle style = Theme::text(B::kTextSize, chosen ? Weight::medium : Weight::regular);
        const std::string& name = src.name;
        double room = r.width() - 2 * kCellPad;
        if (src.count >= 0) {
            const std::string n = std::to_string(src.count);
            drawLabel(p, n, {r.maxX() - kCellPad, r.midY()}, Anchor::trailing, Theme::readout(B::kCaptionSize + 1),
                      Theme::ink3);
            room -= textWidth(n, Theme::readout(B::kCaptionSize + 1)) + kCellPad;
        }
        drawLabel(p, Renderer::fit(name, style.size, style.weight, room), {r.minX() + kCellPad, r.midY()},
                  Anchor::leading, style, chosen ? Theme::ink : Theme::ink2);
    }
}

void drawHeader(QPainter& p, const B& b, const BrowserState& s) {
    for (int c = 0; c < kBrowserColumns; ++c) {
        const auto column = static_cast<BrowserColumn>(c);
        const Rect& col = b.columns[static_cast<std::size_t>(c)];
        const Rect head{col.minX(), b.header.minY(), col.width(), b.header.height()};
        std::string name = BrowserText::header(column);
        const bool sorted = s.sort == column;
        if (sorted) name += s.descending ? " ▼" : " ▲";
        drawCell(p, name, head, head.midY(), Theme::caption(B::kCaptionSize),
                 sorted ? Theme::ink : Theme::ink3, numeric(column));
    }
    paint::fill(p, b.header.minX(), b.header.maxY() - 1, b.header.width(), 1, Theme::hairline);
}

void drawRows(QPainter& p, const B& b, const BrowserState& s) {
    const int visible = b.visibleRows();
    if (s.rows.empty()) {
        const char* empty = s.searching ? "" : s.search.empty() ? "No tracks here yet" : "No track matches";
        drawLabel(p, empty, {b.list.minX() + kCellPad, b.list.minY() + B::kRowHeight}, Anchor::leading,
                  Theme::text(B::kTextSize), Theme::ink3);
        return;
    }
    for (int i = 0; i < visible; ++i) {
        const int index = s.first + i;
        if (index >= static_cast<int>(s.rows.size())) break;
        const BrowserRow& row = s.rows[static_cast<std::size_t>(index)];
        const Rect r = b.rowRect(i);
        const bool selected = index == s.selected;
        if (selected) {
            paint::fillRounded(p, r, 3, Theme::part);
        } else if (index % 2 == 1) {
            paint::fill(p, r, Theme::alpha(Theme::glass, 0.6));
        }
        for (int c = 0; c < kBrowserColumns; ++c) {
            const auto column = static_cast<BrowserColumn>(c);
            const Rect& col = b.columns[static_cast<std::size_t>(c)];
            QColor color = c == 0 ? Theme::ink : Theme::ink2;
            if (row.missing) color = Theme::ink3;
            const Theme::TextStyle style = numeric(column) || column == BrowserColumn::key
                                               ? Theme::readout(B::kTextSize)
                                               : Theme::text(B::kTextSize, c == 0 && selected ? Weight::medium
                                                                                              : Weight::regular);
            std::string text = cell(row, column);
            if (column == BrowserColumn::title && row.missing) {
                // The mark keeps its room; the title gives way.
                const Theme::TextStyle mark = Theme::caption(B::kCaptionSize);
                const double markW = textWidth(kMissingMark, mark);
                drawLabel(p, kMissingMark, {col.maxX() - kCellPad, r.midY()}, Anchor::trailing, mark, Theme::hot);
                const Rect rest{col.minX(), col.minY(), col.width() - markW - kCellPad, col.height()};
                drawCell(p, text, rest, r.midY(), style, color, false);
                continue;
            }
            drawCell(p, text, col, r.midY(), style, color, numeric(column));
        }
    }
    // A scroll mark when the list runs on past the panel.
    const int n = static_cast<int>(s.rows.size());
    if (n > visible) {
        const double trackH = b.list.height();
        const double h = std::max(12.0, trackH * visible / n);
        const double y = b.list.minY() + (trackH - h) * s.first / std::max(n - visible, 1);
        paint::fillRounded(p, {b.list.maxX() + 2, y, 3, h}, 1.5, Theme::ink3);
    }
}

} // namespace

double browserSlide(const Rect& panel, double reveal) {
    // Whole points, so that the text stays crisp as it moves; past the panel's outline at 0.
    return std::round((1 - std::clamp(reveal, 0.0, 1.0)) * (panel.height() + 2));
}

void drawBrowser(QPainter& p, const Layout& L, const BrowserState& state) {
    const B b(L);
    if (b.panel.width() <= 0 || b.panel.height() <= 0) return;
    p.save();
    p.setClipRect(qt(b.panel));
    if (state.reveal < 1) p.translate(0, -browserSlide(b.panel, state.reveal));
    paint::fillRounded(p, b.panel, 10, Theme::panel);
    paint::strokeRounded(p, b.panel, 10, Theme::hairline, 1);
    drawSearch(p, b, state);
    drawSide(p, b, state);
    drawHeader(p, b, state);
    drawRows(p, b, state);
    p.restore();
}

} // namespace padloom
