#pragma once

#include "render/Control.h"

namespace padloom {

/// A control of one deck, with the lookups each of its drawings starts from: the deck's place
/// in the layout, its state, what the DJ software shows for it and its colour. `Base` is
/// Control for a control with a live part, CachedControl for one without.
template <class Base = Control>
class DeckControl : public Base {
  public:
    explicit DeckControl(int deck) : deck_(deck) {}

  protected:
    const Layout::DeckLayout& place(const Renderer& r) const { return r.L.decks[deck_]; }
    const Deck& deck(const Renderer& r) const { return r.m.deck(deck_); }
    /// The DJ software's state of the deck, once it answered in controller mode.
    const RemoteDeck* remote(const Renderer& r) const { return r.m.remoteShown(deck_); }
    const QColor& accent() const { return Theme::deck[deck_]; }

    int deck_;
};

} // namespace padloom
