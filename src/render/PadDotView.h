#pragma once

#include "render/Control.h"

namespace padloom {

/// The pad pill's dot in the top bar, breathing while pad mode holds the touchpad.
class PadDotView final : public Control {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
    /// Appends the box the dot breathes in, while it is shown.
    void items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const;
};

} // namespace padloom
