#include "input/MultiTouchDecoder.h"

#include <algorithm>

namespace padloom {

namespace {

constexpr double kPointsPerMillimetre = 72.0 / 25.4;

double sizeInPoints(const MultiTouchDecoder::Axis& a) {
    if (a.resolution <= 0 || a.maximum <= a.minimum) return 0;
    return static_cast<double>(a.maximum - a.minimum) / a.resolution * kPointsPerMillimetre;
}

double normalised(int v, const MultiTouchDecoder::Axis& a) {
    if (a.maximum <= a.minimum) return 0;
    return std::clamp(static_cast<double>(v - a.minimum) / (a.maximum - a.minimum), 0.0, 1.0);
}

double seconds(const input_event& e) {
    return static_cast<double>(e.input_event_sec) + static_cast<double>(e.input_event_usec) * 1e-6;
}

} // namespace

MultiTouchDecoder::MultiTouchDecoder(const Axes& axes)
    : axes_(axes), width_(sizeInPoints(axes.x)), height_(sizeInPoints(axes.y)),
      slots_(static_cast<std::size_t>(std::max(axes.slots, 1))) {}

void MultiTouchDecoder::seed(const std::vector<SlotState>& slots, int currentSlot) {
    for (std::size_t i = 0; i < slots.size() && i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        s = Slot{};
        s.trackingId = slots[i].trackingId;
        s.x = s.reportedX = slots[i].x;
        s.y = s.reportedY = slots[i].y;
        s.toolType = slots[i].toolType;
        if (s.trackingId >= 0) s.contact = nextId_++;
    }
    current_ = currentSlot >= 0 && currentSlot < static_cast<int>(slots_.size()) ? currentSlot : -1;
}

std::size_t MultiTouchDecoder::liveCount() const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.contact != 0; }));
}

PadContact MultiTouchDecoder::contactOf(const Slot& slot, PadPhase phase) const {
    PadContact c;
    c.id = slot.contact;
    c.nx = normalised(slot.x, axes_.x);
    // The device's y grows towards the user; contacts have y up (the far edge is 1).
    c.ny = 1.0 - normalised(slot.y, axes_.y);
    c.resting = slot.toolType == MT_TOOL_PALM;
    c.phase = phase;
    return c;
}

void MultiTouchDecoder::endContact(Slot& slot, PadPhase phase) {
    if (slot.contact == 0) return;
    if (slot.began) pending_.push_back(contactOf(slot, PadPhase::began));
    pending_.push_back(contactOf(slot, phase));
    slot.contact = 0;
    slot.began = false;
}

void MultiTouchDecoder::setTrackingId(Slot& slot, int value) {
    if (value < 0) {
        endContact(slot, PadPhase::ended);
        slot.trackingId = -1;
        return;
    }
    if (slot.contact != 0 && slot.trackingId == value) return; // repeated, nothing new
    // A new tracking id on an occupied slot means the lift was never reported: the old
    // contact ends here and a different one begins, even if the device reuses a number.
    endContact(slot, PadPhase::ended);
    slot.trackingId = value;
    slot.contact = nextId_++;
    slot.began = true;
    slot.toolType = 0;
}

void MultiTouchDecoder::feed(std::span<const input_event> events, std::vector<PadFrame>& out) {
    for (const input_event& e : events) {
        if (e.type == EV_SYN && e.code == SYN_REPORT) {
            completeFrame(seconds(e), out);
            continue;
        }
        if (e.type != EV_ABS) continue;
        if (e.code == ABS_MT_SLOT) {
            current_ = e.value >= 0 && e.value < static_cast<int>(slots_.size()) ? e.value : -1;
            continue;
        }
        if (current_ < 0) continue;
        Slot& s = slots_[static_cast<std::size_t>(current_)];
        switch (e.code) {
        case ABS_MT_TRACKING_ID:
            setTrackingId(s, e.value);
            break;
        case ABS_MT_POSITION_X:
            s.x = e.value;
            break;
        case ABS_MT_POSITION_Y:
            s.y = e.value;
            break;
        case ABS_MT_TOOL_TYPE:
            s.toolType = e.value;
            break;
        default:
            break;
        }
    }
}

PadFrame MultiTouchDecoder::takePending(double time) {
    PadFrame frame;
    frame.time = time;
    frame.deviceWidth = width_;
    frame.deviceHeight = height_;
    frame.contacts = std::move(pending_);
    pending_.clear();
    return frame;
}

void MultiTouchDecoder::completeFrame(double time, std::vector<PadFrame>& out) {
    PadFrame frame = takePending(time);
    for (Slot& s : slots_) {
        if (s.contact == 0) continue;
        PadPhase phase = PadPhase::stationary;
        if (s.began) {
            phase = PadPhase::began;
        } else if (s.x != s.reportedX || s.y != s.reportedY) {
            phase = PadPhase::moved;
        }
        frame.contacts.push_back(contactOf(s, phase));
        s.began = false;
        s.reportedX = s.x;
        s.reportedY = s.y;
    }
    out.push_back(std::move(frame));
}

PadFrame MultiTouchDecoder::cancelAll(double time) {
    PadFrame frame = takePending(time);
    for (Slot& s : slots_) {
        if (s.contact == 0) continue;
        // A contact that landed but was never reported is dropped, not cancelled: no one
        // has heard of it.
        if (!s.began) frame.contacts.push_back(contactOf(s, PadPhase::cancelled));
        s.contact = 0;
        s.began = false;
        s.trackingId = -1;
    }
    return frame;
}

} // namespace padloom
