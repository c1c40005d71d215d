#pragma once
// Plays fingers on a real model's surface: one clock for touch events and frame ticks, so
// the router's hold timers and the Teach's rest timer run on test time.

#include "core/AppModel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace padloom::test {

class SurfaceDriver {
  public:
    /// A model at 1440 × 900; `settings` is where a model built with audio keeps the feel.
    explicit SurfaceDriver(bool audio = false, SettingsStore* settings = nullptr) {
        AppModel::Services services;
        services.settings = settings;
        services.uptime = [this] { return clock; };
        model = AppModel::create(audio, std::move(services));
        model->onFeedback = [this](Feedback f) { pulses.push_back(f); };
        model->requestPadMode = [this](bool on) { model->setPadMode(on); };
        frame();
    }
    SurfaceDriver(const SurfaceDriver&) = delete;
    SurfaceDriver& operator=(const SurfaceDriver&) = delete;

    const Layout& layout() const { return model->layout(); }
    const Layout::DeckLayout& deck(int d) const { return layout().decks[d]; }
    double u() const { return layout().unit; }
    TouchRouter& router() { return model->router(); }

    /// One display frame at the current clock (model time follows the uptime clock).
    void frame() { model->frame({1440, 900}, kModelEpoch + clock); }
    void wait(double seconds) { clock += seconds; }

    /// A new finger lands at `p`, `after` seconds after the last event.
    TouchId land(Point p, double after = 0.02) {
        const TouchId id = TouchId::finger(nextFinger++);
        clock += after;
        router().began(id, p, clock, TouchRouter::Kind::finger);
        return id;
    }
    void moveTo(TouchId id, Point p, double after = 0.01) {
        clock += after;
        router().moved(id, p, clock);
    }
    void lift(TouchId id, double after = 0.02) {
        clock += after;
        router().ended(id, clock);
    }
    /// Swings `id` about `pivot` at radius `arm` from angle a0 to a1 (radians, clockwise on
    /// screen) in equal steps, 0.01 s apart.
    void swing(TouchId id, Point pivot, double arm, double a0, double a1, int steps) {
        for (int i = 1; i <= steps; ++i) {
            const double a = a0 + (a1 - a0) * i / steps;
            moveTo(id, pivot + Vec{arm * std::cos(a), arm * std::sin(a)});
        }
    }
    /// Moves `id` from `from` by `by` in equal steps, 0.01 s apart.
    void push(TouchId id, Point from, Vec by, int steps) {
        for (int i = 1; i <= steps; ++i)
            moveTo(id, from + by * (static_cast<double>(i) / steps));
    }

    const TouchRouter::Touch* touch(TouchId id) {
        for (const auto& t : router().touches()) {
            if (t.id == id) return &t;
        }
        return nullptr;
    }
    long count(Feedback kind) const { return std::count(pulses.begin(), pulses.end(), kind); }

    static constexpr double kModelEpoch = 7e8; // model time at clock 0, seconds since 2001

    double clock = 100; ///< uptime seconds
    std::shared_ptr<AppModel> model;
    std::vector<Feedback> pulses; ///< every haptic the model passed on
    int nextFinger = 1;
};

} // namespace padloom::test
