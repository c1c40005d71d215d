#pragma once

#include "core/ControlID.h"
#include "core/Feedback.h"

namespace padloom {

/// What the surface asks of the decks and the mixer, whoever carries it out: the local engine
/// (`LocalDeckOperations`) or, in controller mode, the DJ software through MIDI
/// (`MidiDeckOperations`). The model holds one of each and forwards to the one its controller
/// mode selects, so no operation asks which mode is on. main thread only
class DeckOperations {
  public:
    virtual ~DeckOperations() = default;

    /// Takes over the decks: the model switched controller mode to this side.
    virtual void activate() = 0;
    /// Hands the decks over: the model switched controller mode away from this side.
    virtual void deactivate() = 0;
    /// Whether continuous control `id` may move now (a value that is refused stays as it is).
    virtual bool takesControl(ControlID id) const = 0;
    /// Control `id`'s stored value changed.
    virtual void controlMoved(ControlID id) = 0;
    /// The master volume changed to `volume` (0…1.2).
    virtual void masterVolumeMoved(double volume) = 0;
    /// Deck button pressed (play, cue, sync, loop).
    virtual void buttonDown(ControlID id) = 0;
    /// Deck button released.
    virtual void buttonUp(ControlID id) = 0;
    /// A one-shot command on deck `deck`; `beats` is the jump of a beat jump.
    virtual void extra(Extra kind, int deck, double beats) = 0;
    /// Hot cue `slot` (0…3) of deck `deck` pressed: set when empty, else jump (or preview
    /// while held on a stopped deck).
    virtual void hotCueDown(int deck, int slot) = 0;
    /// Hot cue `slot` released: a preview ends back at the cue.
    virtual void hotCueUp(int deck, int slot) = 0;
    /// Deletes hot cue `slot`.
    virtual void hotCueClear(int deck, int slot) = 0;
    /// A hand took deck d's platter (it is not held yet).
    virtual void scratchBegin(int d) = 0;
    /// The held platter moved `seconds` of audio over `dt` seconds (`seconds` is finite).
    virtual void scratchMove(int d, double seconds, double dt) = 0;
    /// The hand let go of the platter; the deck's hold is already released.
    virtual void scratchEnd(int d) = 0;
    /// Ring or platter turned by `angle` radians (finite) over `dt` seconds without a hold.
    virtual void bend(int d, double angle, double dt) = 0;
};

} // namespace padloom
