#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's platter: a face with grooves, a ring of ticks and a needle that turn with the
/// track, the played part as an arc round the rim, and a ring while it is held.
class PlatterView final : public Control {
  public:
    explicit PlatterView(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    int deck_;
};

} // namespace padloom
