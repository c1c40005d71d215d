#pragma once

#include "core/ControlID.h"
#include "core/Feel.h"
#include "core/RouterHost.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace padloom {

/// The calibration flow: five measuring steps on fixed controls of the left deck (a twist of
/// FILTER, circles on HI, a fader push, a crossfader sweep, a resting finger), each turning
/// what the hand did into one field of a new `Feel`. A step locks in by itself once an
/// attempt is good enough. The touch router reports to it while it runs. main thread only
class Teach final : public TouchTeach {
  public:
    /// The steps, in order; `done` measures nothing.
    enum class Step { twist, dial, fader, cross, rest, done };

    /// A flow at `twist` whose result starts as `feel`.
    explicit Teach(const Feel& feel);

    /// The control a step measures; nothing for `rest` (any finger) and `done`.
    static std::optional<ControlID> target(Step step);

    // Reports from the touch router.
    /// Whether the flow still measures (not at `done`).
    bool isRunning() const override { return step_ != Step::done; }
    /// A landing on the step's target starts a fresh attempt.
    void began(std::optional<ControlID> control) override;
    /// A lift judges the attempt on the step's target (or ends a rest attempt).
    void ended(std::optional<ControlID> control) override;
    /// A slider moved by `along` units (upward for the fader, rightward for the crossfader).
    void slide(ControlID control, double along) override;
    /// One finger turned its heading on `knob` by `angle` radians.
    void dial(double angle, ControlID knob) override;
    /// A gripping finger turned about its partner on `knob` by `angle` radians.
    void twist(double angle, ControlID knob) override;
    /// Once per frame: starts or stops the rest timer as fingers come and go.
    void touching(bool isTouching, double now) override;
    /// When the current rest attempt began; unset while no finger is down.
    std::optional<double> restSince() const override { return restSince_; }
    /// The resting finger's drift (units) and time held (seconds); locks in after 2 s.
    void rest(double drift, double held) override;
    /// Whether the flow is at its rest step.
    bool isAtRestStep() const override { return step_ == Step::rest; }
    /// Forgets the rest timer: the last finger lifted.
    void clearRestTimer() override;

    /// Starts over at `twist` from the feel the flow began with.
    void redo();

    // For drawing.
    /// The live measure of the current attempt, e.g. "90°", "2.50 turns", "35%", "1.2 s".
    std::string reading() const;
    /// How far the current attempt has come, 0 to 1.
    double progress() const;
    /// What a locked-in step taught, e.g. "2.5 circles = full knob"; nothing before that.
    std::optional<std::string> measured(Step step) const;

    Step step() const { return step_; }
    /// The feel being built; fields are replaced as steps lock in.
    const Feel& result() const { return result_; }
    /// The feel at start.
    const Feel& before() const { return before_; }
    /// Hint for the current attempt; empty when none.
    const std::string& note() const { return note_; }
    /// When each step locked in, seconds since 2001-01-01 00:00 UTC.
    const std::map<Step, double>& completed() const { return completed_; }
    /// The current step has seen a touch on its control.
    bool touched() const { return touched_; }
    /// Running total of the current attempt's measure, and its lowest and highest values.
    double cum() const { return cum_; }
    double lo() const { return lo_; }
    double hi() const { return hi_; }
    /// Extent of the current attempt: hi − lo.
    double span() const { return hi_ - lo_; }
    /// How long the rest finger has been down, seconds.
    double restHeld() const { return restHeld_; }
    /// The rest finger's current and largest drift in this attempt, units.
    double restDriftNow() const { return restDriftNow_; }
    double restDriftMax() const { return restDriftMax_; }

    /// Called after every lock-in.
    std::function<void()> onLockIn;
    /// Wall clock for lock-in times (seconds since 2001-01-01 UTC); the system clock when unset.
    std::function<double()> wallClock;

  private:
    void accumulate(double x);
    void startAttempt();
    void lockIn();
    void clearRest();

    Step step_ = Step::twist;
    Feel result_;
    Feel before_;
    std::string note_;
    std::map<Step, double> completed_;
    bool touched_ = false;
    double cum_ = 0;
    double lo_ = 0;
    double hi_ = 0;
    double restHeld_ = 0;
    double restDriftNow_ = 0;
    double restDriftMax_ = 0;
    std::optional<double> restSince_;
};

} // namespace padloom
