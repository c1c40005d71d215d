// Gathers the touch router's contacts for drawing.
#include "render/LiveInputs.h"

#include "core/TouchRouter.h"

namespace padloom {

LiveInputs gatherInputs(const TouchRouter& router) {
    using K = TouchRouter::Capture::Kind;
    LiveInputs out;
    for (const TouchRouter::Touch& t : router.touches()) {
        LiveInputs::Touch touch;
        touch.pos = t.pos;
        touch.control = t.capture.control;
        switch (t.capture.kind) {
        case K::none: touch.capture = LiveInputs::Capture::none; break;
        case K::jog: touch.capture = LiveInputs::Capture::jog; break;
        case K::ring: touch.capture = LiveInputs::Capture::ring; break;
        case K::slide: touch.capture = LiveInputs::Capture::slide; break;
        case K::knob: touch.capture = LiveInputs::Capture::knob; break;
        case K::grip: touch.capture = LiveInputs::Capture::grip; break;
        case K::button: touch.capture = LiveInputs::Capture::button; break;
        }
        out.touches.push_back(touch);
    }
    for (const TouchRouter::Grip& g : router.grips()) out.grips.push_back({g.knob, g.a, g.b});
    return out;
}

} // namespace padloom
