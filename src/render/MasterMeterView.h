#pragma once

#include "render/Control.h"

namespace padloom {

/// The master output's two level bars in the top bar.
class MasterMeterView final : public Control {
  public:

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

};

} // namespace padloom
