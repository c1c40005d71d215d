#include "input/PadModeController.h"
#include "base/MonotonicClock.h"

#include "core/AppModel.h"
#include "core/TouchLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

namespace padloom {

namespace {


std::string pointText(PadSurface::Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.3f,%.3f)", p.x, p.y);
    return text;
}

} // namespace

PadModeController::PadModeController(AppModel& model, PadDevice& device, PadHost& host,
                                     PadRouter& router, std::function<double()> uptime)
    : model_(model), device_(device), host_(&host), router_(router), uptime_(std::move(uptime)),
      self_(std::make_shared<PadModeController*>(this)) {
    if (!uptime_) uptime_ = monotonicSeconds;
    // The model's pad-mode requests (Teach, the hot key, the overlay) have one server: this
    // controller, whichever window it works for.
    model_.requestPadMode = [weak = std::weak_ptr<PadModeController*>(self_)](bool on) {
        if (auto self = weak.lock()) (*self)->setPadMode(on);
    };
}

PadModeController::~PadModeController() {
    self_.reset(); // the model's hook now does nothing
    releaseDevice();
    showCursor();
}

void PadModeController::setHost(PadHost& host) {
    if (&host == host_) return;
    setPadMode(false);
    host_ = &host;
}

std::optional<double> PadModeController::aspectFor(double width, double height) {
    if (!(width > kMinDeviceSide && height > kMinDeviceSide)) return std::nullopt;
    return std::clamp(width / height, kMinAspect, kMaxAspect);
}

double PadModeController::aspectOfRanges(double ratio) {
    if (!(ratio > 0) || !std::isfinite(ratio)) return 0;
    return std::clamp(ratio, kMinAspect, kMaxAspect);
}

long long PadModeController::tagOf(std::int64_t id) {
    // Finger identities hash to their number; the remainder keeps the hash's sign.
    const auto hash = static_cast<long long>(std::hash<std::int64_t>{}(id));
    return hash % 1000;
}

void PadModeController::setPadMode(bool on) {
    if (on) {
        if (model_.padMode()) return;
        if (!host_->hasWindow()) return;
        const PadAccess access = device_.acquire();
        if (access != PadAccess::ready) {
            explainOnce(access);
            return;
        }
        holdsDevice_ = true;
        model_.setPadHaptics(device_.haptics());
        host_->watchDevice(device_.fd());
        host_->parkPointer(host_->surface().center());
        if (!cursorHidden_) {
            host_->hideCursor();
            cursorHidden_ = true;
        }
        host_->endPointerInteraction(uptime_());
        model_.setPadMode(true);
        startLog();
        return;
    }
    // The touchpad and the pointer go back even when the model already left pad mode by
    // another way; nothing else happens then.
    releaseDevice();
    showCursor();
    if (!model_.padMode()) return;
    model_.setPadFingerLimit(std::nullopt);
    router_.endAll();
    model_.setPadMode(false);
    model_.touchLog.flush();
}

void PadModeController::releaseDevice() {
    if (!holdsDevice_) return;
    holdsDevice_ = false;
    host_->watchDevice(-1);
    device_.release();
}

void PadModeController::showCursor() {
    if (!cursorHidden_) return;
    cursorHidden_ = false;
    host_->showCursor();
}

void PadModeController::explainOnce(PadAccess why) {
    // Each reason is told once per run: a repeated request (the key pressed again) would
    // otherwise repeat the same text without anything having changed.
    if (!explained_.insert(why).second) return;
    switch (why) {
    case PadAccess::notReadable:
        host_->explain(kNotReadableText);
        break;
    case PadAccess::noTouchpad:
        host_->explain(kNoTouchpadText);
        break;
    case PadAccess::busy:
        host_->explain(kBusyText);
        break;
    case PadAccess::ready:
        break;
    }
}

void PadModeController::startLog() {
    model_.touchLog.begin(uptime_(), host_->surface().logHeader());
}

bool PadModeController::logRoom() const {
    return model_.touchLog.lines.size() < TouchLog::kMaxLines;
}

std::string PadModeController::timeStamp(double t) const {
    char text[32];
    std::snprintf(text, sizeof text, "%8.3f ", t - model_.touchLog.start);
    return text;
}

void PadModeController::deviceReadable() {
    if (!holdsDevice_) return;
    const bool open = device_.read([this](const PadFrame& f) { handleFrame(f); });
    if (!open) setPadMode(false);
}

namespace {

const char* toolText(PadTool tool) {
    switch (tool) {
    case PadTool::finger:
        return "finger";
    case PadTool::hover:
        return "hover";
    case PadTool::palm:
        return "palm";
    }
    return "finger";
}

} // namespace

void PadModeController::handleFrame(const PadFrame& frame) {
    if (!model_.padMode()) return;
    const double t = frame.time;
    if (shiftSink_) shiftSink_(host_->shiftHeld());
    auto& lines = model_.touchLog.lines;
    const auto isFinger = [](const PadContact& c) { return c.tool == PadTool::finger; };

    // The pill tells how many fingers this pad follows from the moment a user has more on it
    // until every finger has lifted.
    if (frame.overLimit) {
        if (!model_.padFingerLimit() && logRoom()) {
            lines.push_back(timeStamp(t) + "more fingers than the pad follows (" +
                            std::to_string(frame.trackedFingers) + ")");
        }
        model_.setPadFingerLimit(frame.trackedFingers);
    } else if (std::none_of(frame.contacts.begin(), frame.contacts.end(),
                            [](const PadContact& c) { return c.touching(); })) {
        model_.setPadFingerLimit(std::nullopt);
    }

    for (const PadContact& c : frame.contacts) {
        if (c.phase != PadPhase::began) continue;
        const PadSurface before = host_->surface();
        if (!isFinger(c)) {
            // Hovering contacts and palms never act; the log shows them for diagnosis.
            if (logRoom()) {
                lines.push_back(timeStamp(t) + "down " + std::to_string(tagOf(c.id)) + " " +
                                pointText(before.inUnits(before.map(c.nx, c.ny))) + " " +
                                toolText(c.tool) + " -> ignored");
            }
            continue;
        }
        const double width = frame.deviceWidth, height = frame.deviceHeight;
        if (const auto r = aspectFor(width, height).value_or(aspectOfRanges(frame.aspect));
            r > 0 && std::abs(r - model_.padAspect()) > kAspectTolerance) {
            model_.setPadAspect(r);
            host_->relayout();
        }
        const PadSurface surface = host_->surface();
        const PadSurface::Point at = surface.map(c.nx, c.ny);
        router_.began(c.id, at, t);
        if (logRoom()) {
            std::string line = timeStamp(t) + "down " + std::to_string(tagOf(c.id)) + " " +
                               pointText(surface.inUnits(at));
            line += " -> " + router_.captureText(c.id).value_or("?");
            if (frame.deviceWidth > kMinDeviceSide) {
                char pad[64];
                std::snprintf(pad, sizeof pad, "  pad %.0fx%.0f", frame.deviceWidth,
                              frame.deviceHeight);
                line += pad;
            }
            lines.push_back(std::move(line));
        }
        for (const auto& grip : router_.gripTexts()) {
            if (logRoom()) lines.push_back("         grip " + grip);
        }
    }
    for (const PadContact& c : frame.contacts) {
        if (c.phase != PadPhase::moved || !isFinger(c)) continue;
        const PadSurface surface = host_->surface();
        const PadSurface::Point to = surface.map(c.nx, c.ny);
        if (logRoom()) {
            lines.push_back(timeStamp(t) + "move " + std::to_string(tagOf(c.id)) + " " +
                            pointText(surface.inUnits(to)));
        }
        router_.moved(c.id, to, t);
    }
    for (const PadContact& c : frame.contacts) {
        if (c.phase != PadPhase::ended && c.phase != PadPhase::cancelled) continue;
        if (!isFinger(c)) {
            if (logRoom())
                lines.push_back(timeStamp(t) + "up   " + std::to_string(tagOf(c.id)) + " " +
                                toolText(c.tool));
            continue;
        }
        if (logRoom()) {
            lines.push_back(timeStamp(t) + "up   " + std::to_string(tagOf(c.id)) +
                            (c.phase == PadPhase::cancelled ? " cancelled" : "") + " was " +
                            router_.captureText(c.id).value_or("?"));
        }
        router_.ended(c.id, t);
    }
    // A contact that landed and lifted within the frame is listed twice; it is not live.
    std::vector<std::int64_t> live;
    for (const PadContact& c : frame.contacts) {
        if (!c.touching() || !isFinger(c)) continue;
        const bool lifted =
            std::any_of(frame.contacts.begin(), frame.contacts.end(),
                        [&](const PadContact& o) { return o.id == c.id && !o.touching(); });
        if (!lifted) live.push_back(c.id);
    }
    router_.reconcile(live, t);
}

} // namespace padloom
