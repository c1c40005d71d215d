#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's play button: a ring and a play-pause glyph, lit while playing, breathing while a loaded deck waits.
class PlayButton final : public Control {
  public:
    explicit PlayButton(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    int deck_;
};

} // namespace padloom
