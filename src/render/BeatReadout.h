#pragma once

#include "render/PanelReadout.h"

namespace padloom {

/// Deck i's beat within the bar: four cells under a rule, the one of the current beat lit (the
/// bar's first in ink, the others in the deck's colour). Left out of a short panel.
class BeatReadout final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

/// Deck i's loop length in beats, lit while the loop is on. Left out of a short panel.
class LoopReadout final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

} // namespace padloom
