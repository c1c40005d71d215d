#pragma once

#include "render/PanelReadout.h"

namespace padloom {

/// Deck i's tempo in beats a minute, under its caption on the left of the tempo row.
class BpmReadout final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

/// Deck i's tempo slider as a percentage and its range, under its caption on the right of the
/// tempo row; in controller mode the slider's own position, which the deck does not follow.
class TempoReadout final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

} // namespace padloom
