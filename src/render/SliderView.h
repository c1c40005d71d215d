#pragma once

#include "render/Control.h"

namespace padloom {

/// A slider: a thumb riding its slot. Deck i's tempo slider and channel fader stand upright,
/// the crossfader lies across the mixer.
class SliderView final : public Control {
  public:
    enum class Kind { tempo, fader, crossfader };
    /// The slider of `kind` (for the crossfader `deck` is ignored).
    SliderView(Kind kind, int deck) : kind_(kind), deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    /// The thumb's rectangle at the slider's value, points.
    Rect thumb(const Renderer& r) const;
    /// The slot's line in the layout.
    const Rect& slot(const Renderer& r) const;
    ControlID id() const;

    Kind kind_;
    int deck_;
};

} // namespace padloom
