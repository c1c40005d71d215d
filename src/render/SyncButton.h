#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's sync button: a rounded key outlined while a finger is on it.
class SyncButton final : public Control {
  public:
    explicit SyncButton(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    int deck_;
};

} // namespace padloom
