#pragma once
// Builds recorded trackpad event streams the way the kernel (through libevdev) delivers them.

#include <linux/input.h>

#include <cmath>
#include <vector>

namespace padloom::test {

class PadStream {
  public:
    PadStream& slot(int s) { return abs(ABS_MT_SLOT, s); }
    PadStream& id(int trackingId) { return abs(ABS_MT_TRACKING_ID, trackingId); }
    PadStream& lift() { return id(-1); }
    PadStream& x(int v) { return abs(ABS_MT_POSITION_X, v); }
    PadStream& y(int v) { return abs(ABS_MT_POSITION_Y, v); }
    PadStream& at(int vx, int vy) { return x(vx).y(vy); }
    PadStream& tool(int t) { return abs(ABS_MT_TOOL_TYPE, t); }
    PadStream& key(int code, int value) { return push(EV_KEY, code, value); }
    /// Ends a frame at `seconds`.
    PadStream& syn(double seconds) {
        time_ = seconds;
        return push(EV_SYN, SYN_REPORT, 0);
    }
    PadStream& dropped() { return push(EV_SYN, SYN_DROPPED, 0); }

    const std::vector<input_event>& events() const { return events_; }
    void clear() { events_.clear(); }

    PadStream& abs(int code, int value) { return push(EV_ABS, code, value); }

  private:
    PadStream& push(int type, int code, int value) {
        input_event e{};
        const double whole = std::floor(time_);
        e.input_event_sec = static_cast<decltype(e.input_event_sec)>(whole);
        e.input_event_usec =
            static_cast<decltype(e.input_event_usec)>(std::lround((time_ - whole) * 1e6));
        e.type = static_cast<__u16>(type);
        e.code = static_cast<__u16>(code);
        e.value = value;
        events_.push_back(e);
        return *this;
    }

    double time_ = 0;
    std::vector<input_event> events_;
};

} // namespace padloom::test
