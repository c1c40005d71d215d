#pragma once

#include "render/Control.h"

namespace padloom {

/// A calibration in progress: its outlines on the surface and its card (the floating panel's header in the compact layout).
class TeachView final : public Control {
  public:
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
