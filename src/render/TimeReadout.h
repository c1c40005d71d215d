#pragma once

#include "render/PanelReadout.h"

namespace padloom {

/// Deck i's track time: the time played, large, and the time left beside it.
class TimeReadout final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

} // namespace padloom
