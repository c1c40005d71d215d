#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's cue button: a ring lit while the deck stands at its cue or the button is held.
class CueButton final : public Control {
  public:
    explicit CueButton(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    int deck_;
};

} // namespace padloom
