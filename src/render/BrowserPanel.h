#pragma once
// The library browser's panel, drawn on the text layer over the lanes.

#include "core/BrowserState.h"
#include "core/Layout.h"

#include <QPainter>

namespace padloom {

/// Draws `state` in the browser's place in `L`: the search field, the side list, the column
/// headers with the sort mark and the rows, the selection lit, missing files dimmed and marked.
void drawBrowser(QPainter& p, const Layout& L, const BrowserState& state);

/// How far above its place the panel is drawn while it opens, `reveal` from 0 to 1 (points).
double browserSlide(const Rect& panel, double reveal);

/// What the search field shows when nothing is typed.
inline constexpr const char* kBrowserSearchHint = "Type to search · tab closes";

} // namespace padloom
