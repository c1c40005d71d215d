#pragma once

#include "render/Control.h"

namespace padloom {

/// The beat phase meter: where deck 2's beat falls against deck 1's (in controller mode, the DJ software's).
class PhaseMeterView final : public Control {
  public:

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

};

} // namespace padloom
