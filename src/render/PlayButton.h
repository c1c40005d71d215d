#pragma once

#include "render/DeckControl.h"

namespace padloom {

/// Deck i's play button: a ring and a play-pause glyph, lit while playing, breathing while a loaded deck waits.
class PlayButton final : public DeckControl<> {
  public:
    using DeckControl::DeckControl;

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
