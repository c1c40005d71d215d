#pragma once

#include "render/DeckControl.h"

namespace padloom {

/// A piece of deck i's side panel (its frame, the track's title, a read-out): drawn into the
/// cached layers on the panel's rows, and not at all while the panel is too narrow to show.
class PanelReadout : public DeckControl<CachedControl> {
  public:
    using DeckControl<CachedControl>::DeckControl;

    void drawStatic(QPainter& p, const Renderer& r) const final;
    void drawText(QPainter& p, const Renderer& r) const final;

  protected:
    /// What every piece of the panel reads first.
    struct Panel {
        const Layout::DeckLayout& place;
        Layout::PanelRows rows;
        double width;              ///< between the rows' margins
        const Deck& deck;
        bool midi;                 ///< controller mode: the deck's own state is not shown
        const RemoteDeck* remote;  ///< the DJ software's state, once it answered
    };
    virtual void staticOn(QPainter&, const Renderer&, const Panel&) const {}
    virtual void textOn(QPainter&, const Renderer&, const Panel&) const {}
    /// Whether the panel has room below its rows for the row at `y` (the beat and loop rows
    /// of a short window have none).
    static bool roomFor(const Panel& P, double y);

  private:
    Panel panel(const Renderer& r) const;
};

namespace readout {

/// printf-style formatting of one number.
std::string format(const char* fmt, double v);

} // namespace readout
} // namespace padloom
