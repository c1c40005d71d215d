#pragma once

#include "render/Control.h"

namespace padloom {

/// The fingers on the touchpad in pad mode: a glow, a marker and the name of the control each one holds, and the grips between two fingers on one knob.
class TouchesView final : public Control {
  public:
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
