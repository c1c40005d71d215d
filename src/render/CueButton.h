#pragma once

#include "render/DeckControl.h"

namespace padloom {

/// Deck i's cue button: a ring, and its caption, lit while the deck stands at its cue or the
/// button is held.
class CueButton final : public DeckControl<> {
  public:
    using DeckControl::DeckControl;

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
