#pragma once

#include "render/Control.h"

#include <string>

namespace padloom {

/// The top bar's body and the program's name beside its mark, at the bar's left.
class TopBarView final : public CachedControl {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
    /// Appends the mark's and the name's boxes.
    void items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const;
};

namespace topbar {

/// The box a label of the top bar's row covers, drawn at `x` with `anchor` in `style`.
Rect textBox(const Renderer& r, const std::string& text, double x, Anchor anchor,
             const Theme::TextStyle& style);
/// A key chip of `width` centred at `x` on the top bar's row.
Rect keyBox(const Renderer& r, double x, double width);

} // namespace topbar
} // namespace padloom
