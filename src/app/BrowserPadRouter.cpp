#include "app/BrowserPadRouter.h"

#include <cmath>
#include <utility>

namespace padloom {

BrowserPadRouter::BrowserPadRouter(PadRouter& surface, Browser browser)
    : surface_(surface), browser_(std::move(browser)) {}

PadSurface::Point BrowserPadRouter::centre() const {
    PadSurface::Point c;
    if (fingers_.empty()) return c;
    for (const auto& [id, at] : fingers_) c.x += at.x, c.y += at.y;
    const auto n = static_cast<double>(fingers_.size());
    return {c.x / n, c.y / n};
}

void BrowserPadRouter::began(std::int64_t id, PadSurface::Point at, double time) {
    fingers_[id] = at;
    if (gesture_) {
        // A finger joining the gesture moves its centre: start counting afresh from there.
        gesture_->start = centre();
        gesture_->rowsMoved = 0;
        return;
    }
    if (static_cast<int>(fingers_.size()) >= kFingers && browser_.isOpen && browser_.isOpen()) {
        // The fingers already down were the surface's: they let go of what they held.
        for (const auto& [other, pos] : fingers_) {
            if (other != id) surface_.ended(other, time);
        }
        gesture_ = Gesture{centre()};
        return;
    }
    surface_.began(id, at, time);
}

void BrowserPadRouter::moved(std::int64_t id, PadSurface::Point to, double time) {
    if (auto it = fingers_.find(id); it != fingers_.end()) it->second = to;
    if (!gesture_) {
        surface_.moved(id, to, time);
        return;
    }
    follow();
}

void BrowserPadRouter::follow() {
    Gesture& g = *gesture_;
    const PadSurface::Point c = centre();
    const double dx = c.x - g.start.x;
    const double dy = c.y - g.start.y;
    if (!g.loaded && std::abs(dx) >= kLoadTravel && std::abs(dx) >= 2 * std::abs(dy)) {
        g.loaded = true;
        if (browser_.load) browser_.load(dx < 0 ? 0 : 1);
        return;
    }
    if (g.loaded) return;
    // Down the pad is down the list.
    const double rows = std::trunc(dy / kRowTravel);
    if (rows != g.rowsMoved) {
        if (browser_.step) browser_.step(static_cast<int>(rows - g.rowsMoved));
        g.rowsMoved = rows;
    }
}

void BrowserPadRouter::ended(std::int64_t id, double time) {
    fingers_.erase(id);
    if (!gesture_) {
        surface_.ended(id, time);
        return;
    }
    // The gesture lasts until the last of its fingers lifts.
    if (fingers_.empty()) gesture_.reset();
}

void BrowserPadRouter::reconcile(const std::vector<std::int64_t>& live, double time) {
    for (auto it = fingers_.begin(); it != fingers_.end();) {
        bool alive = false;
        for (std::int64_t id : live) alive = alive || id == it->first;
        it = alive ? std::next(it) : fingers_.erase(it);
    }
    if (gesture_ && fingers_.empty()) gesture_.reset();
    if (!gesture_) surface_.reconcile(live, time);
}

void BrowserPadRouter::endAll() {
    fingers_.clear();
    gesture_.reset();
    surface_.endAll();
}

std::optional<std::string> BrowserPadRouter::captureText(std::int64_t id) const {
    if (gesture_ && fingers_.count(id)) return std::string("browser");
    return surface_.captureText(id);
}

std::vector<std::string> BrowserPadRouter::gripTexts() const {
    return surface_.gripTexts();
}

} // namespace padloom
