#pragma once

#include "render/Control.h"

namespace padloom {

/// The footer along the window's bottom: the hints on the left; on the right what is wrong or
/// refused, or else the output's rate, buffer and latency where there is room.
class FooterView final : public CachedControl {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
};

} // namespace padloom
