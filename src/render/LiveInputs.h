#pragma once

#include "core/ControlID.h"
#include "core/Geometry.h"

#include <vector>

namespace padloom {

/// What the layers read about the contacts the touch router holds: a plain read-only picture,
/// gathered once per frame by whoever owns the router; the renderer never changes it.
struct LiveInputs {
    /// What one contact holds, as the router captured it.
    enum class Capture { none, jog, ring, slide, knob, grip, button };

    /// One contact on the surface.
    struct Touch {
        Point pos;                                   ///< surface position, points
        Capture capture = Capture::none;             ///< what it holds
        ControlID control = ControlID::crossfader(); ///< held control; jog(d) for jog and ring
    };

    /// Two fingers gripping one knob.
    struct Grip {
        ControlID knob = ControlID::crossfader(); ///< the gripped control
        Point a, b;                               ///< the two finger points
    };

    std::vector<Touch> touches; ///< every live contact
    std::vector<Grip> grips;    ///< every two-finger knob grip

    /// A contact holds `control` (a jog or ring capture holds jog(d)).
    bool isActive(ControlID control) const;
    /// A finger's capture of kind slide, knob, grip or button holds `control`; for a platter
    /// also a jog or ring capture.
    bool isTouched(ControlID control) const;
};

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
