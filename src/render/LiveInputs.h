#pragma once

#include "core/ControlID.h"
#include "core/Geometry.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace padloom {

/// What the layers read besides the model: the contacts the touch router holds and a running
/// Teach calibration. A plain read-only picture, gathered once per frame by whoever owns those
/// objects; the renderer never changes them.
struct LiveInputs {
    /// What one contact holds, as the router captured it.
    enum class Capture { none, jog, ring, slide, knob, grip, button };

    /// One contact on the surface.
    struct Touch {
        Point pos;                                 ///< surface position, points
        Capture capture = Capture::none;           ///< what it holds
        ControlID control = ControlID::crossfader(); ///< held control; jog(d) for jog and ring
    };

    /// Two fingers gripping one knob.
    struct Grip {
        ControlID knob = ControlID::crossfader(); ///< the gripped control
        Point a, b;                               ///< the two finger points
    };

    /// The steps of a Teach calibration, in order.
    enum class Step { twist, dial, fader, cross, rest, done };

    /// The state of a running Teach that its visuals show.
    struct Teach {
        Step step = Step::twist;                        ///< current step
        std::string note;                               ///< hint for the attempt, or empty
        std::vector<std::pair<Step, double>> completed; ///< lock-in times, seconds since 2001
        bool touched = false;                           ///< the step has seen its control touched
        double cum = 0, lo = 0, hi = 0;                 ///< running measure and its extremes
        double restHeld = 0;                            ///< seconds the rest finger is down
        double restDriftNow = 0;                        ///< rest finger drift, fraction of unit
        std::optional<double> restSince;                ///< set while a finger rests
        double twistGain = 0, dialGain = 0;             ///< gains of the feel being built
        double beforeTwistGain = 0, beforeDialGain = 0; ///< gains of the feel at the start
        std::string reading;                            ///< live measure of the attempt
        double progress = 0;                            ///< 0…1 of the attempt
        std::array<std::optional<std::string>, 5> measured{}; ///< result text of each locked step

        /// The span of the current attempt.
        double span() const { return hi - lo; }
        /// The lock-in time of `s`, when it is locked.
        std::optional<double> lockedAt(Step s) const;
    };

    std::vector<Touch> touches; ///< every live contact
    std::vector<Grip> grips;    ///< every two-finger knob grip
    std::optional<Teach> teach; ///< the running calibration, if any

    /// A contact holds `control` (a jog or ring capture holds jog(d)).
    bool isActive(ControlID control) const;
    /// A finger's capture of kind slide, knob, grip or button holds `control`; for a platter
    /// also a jog or ring capture.
    bool isTouched(ControlID control) const;
};

inline std::optional<double> LiveInputs::Teach::lockedAt(Step s) const {
    for (const auto& [step, time] : completed) {
        if (step == s) return time;
    }
    return std::nullopt;
}

inline bool LiveInputs::isActive(ControlID control) const {
    for (const Touch& t : touches) {
        if (t.capture != Capture::none && t.control == control) return true;
    }
    return false;
}

inline bool LiveInputs::isTouched(ControlID control) const {
    for (const Touch& t : touches) {
        if (t.capture == Capture::none || t.control != control) continue;
        if (t.capture == Capture::jog || t.capture == Capture::ring) {
            if (control.kind == ControlID::Kind::jog) return true;
            continue;
        }
        return true;
    }
    return false;
}

} // namespace padloom

namespace padloom {

class TouchRouter;

/// The router's contacts and grips as the layers read them.
LiveInputs gatherInputs(const TouchRouter& router);

} // namespace padloom
