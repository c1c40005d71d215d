#pragma once

#include "render/Control.h"

namespace padloom {

/// The highlight over a deck's lane and panel while a dragged file is over it.
class DropTargetView final : public Control {
  public:
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
