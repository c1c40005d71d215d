#pragma once

#include "render/DeckControl.h"

namespace padloom {

/// Deck i's sync button: a rounded key, lit while sync is on, outlined while a finger is on it.
class SyncButton final : public DeckControl<> {
  public:
    using DeckControl::DeckControl;

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
