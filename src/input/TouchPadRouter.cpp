#include "input/TouchPadRouter.h"

#include <unordered_set>

namespace padloom {

void TouchPadRouter::began(std::int64_t id, PadSurface::Point at, double time) {
    model_.router().began(TouchId::finger(id), {at.x, at.y}, time, TouchRouter::Kind::finger);
}

void TouchPadRouter::moved(std::int64_t id, PadSurface::Point to, double time) {
    model_.router().moved(TouchId::finger(id), {to.x, to.y}, time);
}

void TouchPadRouter::ended(std::int64_t id, double time) {
    model_.router().ended(TouchId::finger(id), time);
}

void TouchPadRouter::reconcile(const std::vector<std::int64_t>& live, double time) {
    std::unordered_set<TouchId> ids;
    for (const std::int64_t id : live)
        ids.insert(TouchId::finger(id));
    model_.router().reconcile(ids, time);
}

void TouchPadRouter::endAll() {
    model_.router().endAll();
}

std::string TouchPadRouter::text(const TouchRouter::Capture& capture) {
    using K = TouchRouter::Capture::Kind;
    const auto control = [&](const char* name) {
        return std::string(name) + "(Padloom.ControlID." + capture.control.text() + ")";
    };
    switch (capture.kind) {
    case K::none:
        return "none";
    case K::jog:
        return "jog(" + std::to_string(capture.deck()) + ")";
    case K::ring:
        return "ring(" + std::to_string(capture.deck()) + ")";
    case K::slide:
        return control("slide");
    case K::knob:
        return control("knob");
    case K::grip:
        return control("grip");
    case K::button:
        return control("button");
    }
    return "none";
}

std::optional<std::string> TouchPadRouter::captureText(std::int64_t id) const {
    const TouchRouter* router = model_.existingRouter();
    if (!router) return std::nullopt;
    for (const TouchRouter::Touch& t : router->touches()) {
        if (t.id == TouchId::finger(id)) return text(t.capture);
    }
    return std::nullopt;
}

std::vector<std::string> TouchPadRouter::gripTexts() const {
    std::vector<std::string> texts;
    if (const TouchRouter* router = model_.existingRouter()) {
        for (const TouchRouter::Grip& g : router->grips())
            texts.push_back(g.knob.text());
    }
    return texts;
}

} // namespace padloom
