#pragma once

#include "render/PanelReadout.h"

namespace padloom {

/// Deck i's four lamps below its tempo (playing, sync, master, quantize), two by two under a
/// rule: unlit rings in the static layer, the lit ones over them.
class DeckLamps final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

} // namespace padloom
