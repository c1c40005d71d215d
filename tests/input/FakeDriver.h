#pragma once
// A kernel driver's side of a touchpad: turns the fingers on the pad into the events its
// driver reports, through the fake input core.

#include "DeviceTable.h"
#include "FakeEvdev.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace padloom::test {

/// One finger on (or above) the pad. Positions are 0…1 with y growing towards the user.
struct Finger {
    int who = 0; ///< the user's finger, stable while it is down
    double x = 0;
    double y = 0;
    bool hover = false; ///< in range, not touching
    bool palm = false;  ///< a palm rather than a fingertip
};

class FakeDriver {
  public:
    FakeDriver(FakeEvdevDevice& device, SlotFilling filling)
        : dev_(device), d_(device.description()), filling_(filling),
          slots_(static_cast<std::size_t>(std::max(d_.slots(), 1))) {}

    /// Reports the fingers now on the pad as one frame at `seconds`.
    void frame(const std::vector<Finger>& fingers, double seconds) {
        for (const auto& f : fingers) {
            if (!landed_.count(f.who)) landed_[f.who] = order_++;
        }
        for (auto it = landed_.begin(); it != landed_.end();) {
            const bool down = std::any_of(fingers.begin(), fingers.end(),
                                          [&](const Finger& f) { return f.who == it->first; });
            it = down ? std::next(it) : landed_.erase(it);
        }
        switch (filling_) {
        case SlotFilling::perFinger:
            perFinger(fingers);
            break;
        case SlotFilling::twoOfMany:
            twoOfMany(fingers);
            break;
        case SlotFilling::boundingBox:
            boundingBox(fingers);
            break;
        }
        // Finger count as the hardware gives it, and the pointer emulation.
        const int count = static_cast<int>(fingers.size());
        const int shown = filling_ == SlotFilling::perFinger
                              ? static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                                               [](const auto& s) { return s.has_value(); }))
                              : count;
        dev_.report(EV_KEY, BTN_TOUCH, shown > 0);
        const unsigned tools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                  BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};
        for (int i = 0; i < 5; ++i)
            dev_.report(EV_KEY, tools[i], std::min(shown, 5) == i + 1);
        if (!fingers.empty()) {
            dev_.report(EV_ABS, ABS_X, unitsX(fingers.front().x));
            dev_.report(EV_ABS, ABS_Y, unitsY(fingers.front().y));
        }
        dev_.sync(seconds);
    }

  private:
    struct Held {
        int who = 0;
    };

    int unitsX(double v) const { return units(ABS_MT_POSITION_X, v); }
    int unitsY(double v) const { return units(ABS_MT_POSITION_Y, v); }
    int units(unsigned code, double v) const {
        const AbsAxis* a = d_.axis(code);
        return static_cast<int>(std::lround(a->minimum + v * (a->maximum - a->minimum)));
    }
    int share(unsigned code, double v) const { return units(code, v); }

    void put(int slot, const Finger& f, bool fresh) {
        dev_.report(EV_ABS, ABS_MT_SLOT, slot);
        if (fresh) dev_.report(EV_ABS, ABS_MT_TRACKING_ID, nextTrackingId_++);
        if (d_.axis(ABS_MT_TOOL_TYPE))
            dev_.report(EV_ABS, ABS_MT_TOOL_TYPE, f.palm ? MT_TOOL_PALM : MT_TOOL_FINGER);
        dev_.report(EV_ABS, ABS_MT_POSITION_X, unitsX(f.x));
        dev_.report(EV_ABS, ABS_MT_POSITION_Y, unitsY(f.y));
        // A palm presses harder and is wider than any fingertip; a fingertip is about
        // 10 mm across and presses lightly.
        if (d_.axis(ABS_MT_PRESSURE) && !d_.axis(ABS_MT_TOOL_TYPE))
            dev_.report(EV_ABS, ABS_MT_PRESSURE, share(ABS_MT_PRESSURE, f.palm ? 0.95 : 0.25));
        if (const AbsAxis* m = d_.axis(ABS_MT_TOUCH_MAJOR)) {
            const int perMm = d_.axis(ABS_MT_POSITION_X)->resolution;
            const int tip = perMm > 0 ? 10 * perMm : (m->maximum - m->minimum) / 5;
            dev_.report(EV_ABS, ABS_MT_TOUCH_MAJOR, f.palm ? m->maximum : tip);
        }
        if (d_.axis(ABS_MT_DISTANCE)) dev_.report(EV_ABS, ABS_MT_DISTANCE, f.hover ? 1 : 0);
    }
    void lift(int slot) {
        dev_.report(EV_ABS, ABS_MT_SLOT, slot);
        dev_.report(EV_ABS, ABS_MT_TRACKING_ID, -1);
    }

    void perFinger(const std::vector<Finger>& fingers) {
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            if (!slots_[s]) continue;
            const bool down = std::any_of(fingers.begin(), fingers.end(),
                                          [&](const Finger& f) { return f.who == slots_[s]->who; });
            if (!down) {
                lift(static_cast<int>(s));
                slots_[s].reset();
            }
        }
        for (const Finger& f : fingers) {
            auto it = std::find_if(slots_.begin(), slots_.end(),
                                   [&](const auto& s) { return s && s->who == f.who; });
            bool fresh = false;
            if (it == slots_.end()) {
                it = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return !s; });
                if (it == slots_.end()) continue; // no slot left: the hardware drops it
                *it = Held{f.who};
                fresh = true;
            }
            put(static_cast<int>(it - slots_.begin()), f, fresh);
        }
    }

    void twoOfMany(const std::vector<Finger>& fingers) {
        // The hardware reports the oldest finger and the newest other one.
        std::vector<Finger> byAge = fingers;
        std::sort(byAge.begin(), byAge.end(),
                  [&](const Finger& a, const Finger& b) { return landed_[a.who] < landed_[b.who]; });
        std::vector<Finger> reported;
        if (!byAge.empty()) reported.push_back(byAge.front());
        if (byAge.size() > 1) reported.push_back(byAge.back());
        for (std::size_t s = 0; s < 2; ++s) {
            const Finger* f = s < reported.size() ? &reported[s] : nullptr;
            if (slots_[s] && (!f || f->who != slots_[s]->who)) {
                // Another finger in this position: the slot is dropped in this frame and
                // given out again in the next (the driver drops unused slots).
                lift(static_cast<int>(s));
                slots_[s].reset();
                continue;
            }
            if (!f) continue;
            const bool fresh = !slots_[s];
            slots_[s] = Held{f->who};
            put(static_cast<int>(s), *f, fresh);
        }
    }

    void boundingBox(const std::vector<Finger>& fingers) {
        if (fingers.empty()) {
            for (int s = 0; s < 2; ++s) {
                if (slots_[static_cast<std::size_t>(s)]) lift(s);
                slots_[static_cast<std::size_t>(s)].reset();
            }
            return;
        }
        Finger low = fingers.front(), high = fingers.front();
        for (const Finger& f : fingers) {
            low.x = std::min(low.x, f.x);
            low.y = std::min(low.y, f.y);
            high.x = std::max(high.x, f.x);
            high.y = std::max(high.y, f.y);
        }
        const bool one = fingers.size() == 1;
        const bool fresh0 = !slots_[0];
        slots_[0] = Held{0};
        put(0, one ? fingers.front() : low, fresh0);
        if (one) {
            if (slots_[1]) lift(1);
            slots_[1].reset();
        } else {
            const bool fresh1 = !slots_[1];
            slots_[1] = Held{1};
            put(1, high, fresh1);
        }
    }

    FakeEvdevDevice& dev_;
    const DeviceDescription& d_;
    SlotFilling filling_;
    std::vector<std::optional<Held>> slots_;
    std::map<int, int> landed_; ///< finger → landing order
    int order_ = 0;
    int nextTrackingId_ = 100;
};

} // namespace padloom::test
