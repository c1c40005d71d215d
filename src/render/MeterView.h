#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's level meter in the channel strip: a column of segments, green, then amber, then red.
class MeterView final : public Control {
  public:
    explicit MeterView(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    int deck_;
};

} // namespace padloom
