#pragma once

#include "render/Control.h"

namespace padloom {

/// The record button as a control: in the top bar (or the footer's right end) whenever a
/// recording can be made; on the floating panel's header only while one runs.
class RecordButtonView final : public Control {
  public:
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
};

} // namespace padloom
