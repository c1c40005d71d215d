#pragma once

#include "render/PanelReadout.h"

namespace padloom {

/// Deck i's key lock under its tempo: lit while on, and reading the key shift the tempo makes
/// (none while locked).
class KeyLockReadout final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void textOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

} // namespace padloom
