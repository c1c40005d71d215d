#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's headphone cue button beside its fader's top: a small key with a headphone glyph,
/// filled in the deck's colour while the deck plays in the headphones, shaded while held and
/// outlined while a finger is on it.
class HeadphoneButton final : public Control {
  public:
    explicit HeadphoneButton(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

    /// Whether the button shows the deck as cued: the local headphone cue, which controller
    /// mode does not follow (the DJ software keeps its own).
    static bool lit(const Renderer& r, int deck);

  private:
    int deck_;
};

} // namespace padloom
