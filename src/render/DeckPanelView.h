#pragma once

#include "render/PanelReadout.h"

namespace padloom {

/// Deck i's side panel itself: its body, the deck's number and the Load button with its key.
class DeckPanelView final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

/// The track's title and the line below it (its artist, or what went wrong with the load, or
/// in controller mode whom the deck's MIDI goes to), shortened to fit the panel.
class TrackTitleView final : public PanelReadout {
  public:
    using PanelReadout::PanelReadout;

  private:
    void staticOn(QPainter& p, const Renderer& r, const Panel& P) const override;
};

} // namespace padloom
