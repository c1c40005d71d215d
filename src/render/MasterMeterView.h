#pragma once

#include "render/Control.h"

namespace padloom {

/// The master output's two level bars in the top bar, their caption and the master volume.
class MasterMeterView final : public Control {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
    /// Appends the volume's (at its widest), the caption's and the bars' boxes.
    void items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const;
};

} // namespace padloom
