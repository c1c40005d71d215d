#pragma once

#include "core/ControlID.h"
#include "core/Feedback.h"
#include "core/Feel.h"
#include "core/Layout.h"

#include <optional>

namespace padloom {

/// What the touch router tells and asks a running Teach flow. The Teach implements it; the
/// router only holds it for the duration of one call.
class TouchTeach {
  public:
    virtual ~TouchTeach() = default;
    /// Whether the flow is still measuring (its step is not `done`).
    virtual bool isRunning() const = 0;
    /// A contact landed holding `control` (jog(d) for a platter or ring; nothing for none).
    virtual void began(std::optional<ControlID> control) = 0;
    /// A contact lifted while measuring; same naming as `began`.
    virtual void ended(std::optional<ControlID> control) = 0;
    /// A slider moved by `along` units (fractions of the surface height).
    virtual void slide(ControlID control, double along) = 0;
    /// One finger turned its heading on `knob` by `angle` radians.
    virtual void dial(double angle, ControlID knob) = 0;
    /// A gripping finger turned about its partner on `knob` by `angle` radians.
    virtual void twist(double angle, ControlID knob) = 0;
    /// Once per frame while measuring: whether any contact is down.
    virtual void touching(bool anyContact, double now) = 0;
    /// When the current rest began, if the flow is timing one.
    virtual std::optional<double> restSince() const = 0;
    /// The resting finger's drift (in units) and how long it has been held.
    virtual void rest(double drift, double held) = 0;
    /// Whether the flow is at its rest step.
    virtual bool isAtRestStep() const = 0;
    /// Forgets the rest timer (rest start and time held).
    virtual void clearRestTimer() = 0;
};

/// The application model as the touch router sees it: geometry, control values, the feel in
/// force, haptics, buttons, platters and the running Teach. The model owns the router, which
/// keeps a non-owning reference to this. main thread only
class RouterHost {
  public:
    /// Seconds of track one full turn of a platter moves, for scratching and for drawing.
    static constexpr double kPlatterSecondsPerTurn = 1.8;

    virtual ~RouterHost() = default;

    /// The current surface geometry.
    virtual const Layout& layout() const = 0;
    /// A control's raw position in [0, 1] (its default when never set).
    virtual double rawValue(ControlID id) const = 0;
    /// The single entry point for changing a continuous control; clamps to [0, 1].
    virtual void setRaw(ControlID id, double value) = 0;
    /// The feel in force (a finished Teach's result while it is on trial).
    virtual Feel activeFeel() const = 0;
    /// Requests haptic feedback (the model throttles and may drop it).
    virtual void feel(Feedback kind) = 0;

    /// A button was taken (play, cue, sync, loop, headphones).
    virtual void buttonDown(ControlID id) = 0;
    /// A button was let go.
    virtual void buttonUp(ControlID id) = 0;

    /// A finger took hold of deck `deck`'s platter.
    virtual void scratchBegin(int deck) = 0;
    /// The held platter turned by `seconds` of audio over `dt` seconds.
    virtual void scratchMove(int deck, double seconds, double dt) = 0;
    /// The platter was let go.
    virtual void scratchEnd(int deck) = 0;
    /// The platter's ring was pushed by `angle` radians over `dt` seconds.
    virtual void bend(int deck, double angle, double dt) = 0;
    /// Whether the deck is playing.
    virtual bool isPlaying(int deck) const = 0;
    /// Whether the deck's platter is held.
    virtual bool isScratching(int deck) const = 0;
    /// Sets the deck's `lastBendTime` to 0: the last finger left the ring.
    virtual void clearBendTime(int deck) = 0;

    /// The Teach flow, when one exists (running or done); nullptr otherwise.
    virtual TouchTeach* teach() = 0;
};

} // namespace padloom
