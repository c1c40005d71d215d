#pragma once

#include "render/Control.h"

namespace padloom {

/// The surface's glass plate, the trackpad's picture: its outline (green in pad mode), the
/// mixer column's rules and captions, and the bodies of the controls on it, under its clip.
class PlateView final : public CachedControl {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
};

} // namespace padloom
