#pragma once

#include "render/DeckControl.h"

namespace padloom {

/// Deck i's platter: a face with grooves, a ring of ticks and a needle that turn with the
/// track, the played part as an arc round the rim, a ring while it is held, and under its
/// number the deck's state in a word (Play, Scratch, Empty…).
class PlatterView final : public DeckControl<> {
  public:
    using DeckControl::DeckControl;

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
