#pragma once

#include "render/Control.h"

namespace padloom {

/// The overlay panel's body and header: the mark, the name and the hint in the static layer;
/// whether the trackpad is live, the MIDI light and the fingers on the pad in the text layer
/// (left to the calibration while one runs).
class OverlayHeaderView final : public CachedControl {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
};

} // namespace padloom
