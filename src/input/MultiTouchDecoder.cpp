#include "input/MultiTouchDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace padloom {

namespace {

constexpr double kPointsPerMillimetre = 72.0 / 25.4;

double span(const MultiTouchDecoder::Axis& a) { return a.maximum - a.minimum; }

double sizeInPoints(const MultiTouchDecoder::Axis& a, double fallbackMm) {
    if (a.present() && a.resolution > 0) return span(a) / a.resolution * kPointsPerMillimetre;
    return fallbackMm > 0 ? fallbackMm * kPointsPerMillimetre : 0;
}

double normalised(int v, const MultiTouchDecoder::Axis& a) {
    if (!a.present()) return 0;
    return std::clamp((v - a.minimum) / span(a), 0.0, 1.0);
}

double seconds(const input_event& e) {
    return static_cast<double>(e.input_event_sec) + static_cast<double>(e.input_event_usec) * 1e-6;
}

/// The finger count a tool key stands for; 0 for other keys.
int fingersOfToolKey(unsigned code) {
    switch (code) {
    case BTN_TOOL_FINGER:
        return 1;
    case BTN_TOOL_DOUBLETAP:
        return 2;
    case BTN_TOOL_TRIPLETAP:
        return 3;
    case BTN_TOOL_QUADTAP:
        return 4;
    case BTN_TOOL_QUINTTAP:
        return 5;
    default:
        return 0;
    }
}

} // namespace

MultiTouchDecoder::MultiTouchDecoder(const Axes& axes)
    : axes_(axes), width_(sizeInPoints(axes.x, axes.widthMm)),
      height_(sizeInPoints(axes.y, axes.heightMm)),
      aspect_(axes.x.present() && axes.y.present() ? span(axes.x) / span(axes.y) : 0),
      slots_(static_cast<std::size_t>(std::max(axes.slots, 1))) {
    // Both sides or neither: half a size gives no shape.
    if (width_ <= 0 || height_ <= 0) width_ = height_ = 0;
}

void MultiTouchDecoder::seed(const std::vector<SlotState>& slots, int currentSlot) {
    for (std::size_t i = 0; i < slots.size() && i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        s = Slot{};
        s.trackingId = slots[i].trackingId;
        s.x = s.reportedX = slots[i].x;
        s.y = s.reportedY = slots[i].y;
        s.toolType = slots[i].toolType;
        s.pressure = slots[i].pressure;
        s.touchMajor = slots[i].touchMajor;
        s.distance = slots[i].distance;
        if (s.trackingId >= 0) {
            s.contact = nextId_++;
            s.tool = toolOf(s);
        }
    }
    // A semi-multi-touch pad opened with two fingers down shows only their bounding box.
    if (axes_.semiMT && liveCount() > 1) {
        for (Slot& s : slots_) {
            if (s.contact == 0) continue;
            s.contact = 0;
            s.untracked = true;
        }
    }
    current_ = currentSlot >= 0 && currentSlot < static_cast<int>(slots_.size()) ? currentSlot : -1;
}

std::size_t MultiTouchDecoder::liveCount() const {
    const auto inSlots = std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) {
        return s.contact != 0 && !s.untracked;
    });
    return static_cast<std::size_t>(inSlots) + setAside_.size();
}

PadTool MultiTouchDecoder::toolOf(const Slot& s) const {
    // A palm stays a palm until it lifts: its pressure and size wander about the limits.
    if (!s.began && s.contact != 0 && s.tool == PadTool::palm) return PadTool::palm;
    if (s.toolType == MT_TOOL_PALM) return PadTool::palm;
    if (axes_.pressure.present() &&
        s.pressure - axes_.pressure.minimum > kPalmPressureShare * span(axes_.pressure))
        return PadTool::palm;
    if (axes_.touchMajor.present()) {
        // The size is meant to be in position units, but some drivers scale it their own way
        // (Apple's); either limit marks a palm.
        const int perMm = axes_.x.resolution;
        const bool wide = (perMm > 0 && s.touchMajor > kPalmWidthMm * perMm) ||
                          s.touchMajor - axes_.touchMajor.minimum >
                              kPalmMajorShare * span(axes_.touchMajor);
        if (wide) return PadTool::palm;
    }
    if (axes_.distance && s.distance > 0) return PadTool::hover;
    return PadTool::finger;
}

int MultiTouchDecoder::fingersOnPad() const {
    const int byKeys = toolKeys_ == 0 ? 0 : std::bit_width(toolKeys_);
    const auto bySlots = std::count_if(slots_.begin(), slots_.end(),
                                       [](const Slot& s) { return s.trackingId >= 0; });
    return std::max(byKeys, static_cast<int>(bySlots));
}

PadContact MultiTouchDecoder::contactOf(std::int64_t id, int x, int y, PadTool tool,
                                        PadPhase phase) const {
    PadContact c;
    c.id = id;
    c.nx = normalised(x, axes_.x);
    // The device's y grows towards the user; contacts have y up (the far edge is 1).
    c.ny = 1.0 - normalised(y, axes_.y);
    c.tool = tool;
    c.phase = phase;
    return c;
}

void MultiTouchDecoder::endContact(const Slot& slot, PadPhase phase) {
    pending_.push_back(contactOf(slot.contact, slot.x, slot.y, slot.tool, phase));
}

void MultiTouchDecoder::setTrackingId(std::size_t index, int value) {
    Slot& s = slots_[index];
    const bool occupied = s.contact != 0 || s.untracked;
    if (value >= 0 && occupied && s.trackingId == value) return; // repeated, nothing new
    // A lift, or a new tracking id on an occupied slot (its lift was never reported, or the
    // kernel gave the slot to another finger): what it means is decided when the frame is
    // complete and the number of fingers on the pad is known.
    if (occupied) leaving_.push_back({s, value < 0});
    s.contact = 0;
    s.untracked = false;
    s.began = false;
    s.trackingId = value;
    if (value >= 0) {
        s.contact = nextId_++;
        s.began = true;
        s.tool = PadTool::finger;
    }
}

void MultiTouchDecoder::feed(std::span<const input_event> events, std::vector<PadFrame>& out) {
    for (const input_event& e : events) {
        if (e.type == EV_SYN && e.code == SYN_REPORT) {
            completeFrame(seconds(e), out);
            continue;
        }
        if (e.type == EV_KEY) {
            if (const int n = fingersOfToolKey(e.code)) {
                const unsigned bit = 1u << (n - 1);
                toolKeys_ = e.value ? (toolKeys_ | bit) : (toolKeys_ & ~bit);
            }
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
            setTrackingId(static_cast<std::size_t>(current_), e.value);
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
        case ABS_MT_PRESSURE:
            s.pressure = e.value;
            break;
        case ABS_MT_TOUCH_MAJOR:
            s.touchMajor = e.value;
            break;
        case ABS_MT_DISTANCE:
            s.distance = e.value;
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
    frame.aspect = aspect_;
    frame.trackedFingers = trackedFingers();
    frame.contacts = std::move(pending_);
    pending_.clear();
    return frame;
}

bool MultiTouchDecoder::rejoin(SetAside& aside) {
    // The finger the pad follows again, if it is the one set aside, is close to where that
    // one was; a finger that is new to us or ignored until now may be it.
    Slot* best = nullptr;
    double bestDistance = kRejoinDistance;
    const double scale = axes_.x.present() ? span(axes_.x) : 1;
    for (Slot& s : slots_) {
        if (s.trackingId < 0 || !(s.untracked || s.began)) continue;
        const double d = std::hypot(s.x - aside.x, s.y - aside.y) / scale;
        if (d <= bestDistance) {
            bestDistance = d;
            best = &s;
        }
    }
    if (!best) return false;
    best->contact = aside.contact;
    best->untracked = false;
    best->began = false;
    best->tool = PadTool::finger;
    best->reportedX = aside.x;
    best->reportedY = aside.y;
    return true;
}

void MultiTouchDecoder::completeFrame(double time, std::vector<PadFrame>& out) {
    const bool over = fingersOnPad() > trackedFingers();

    // Contacts that left their slots during the frame.
    for (Leaving& l : leaving_) {
        Slot& o = l.slot;
        if (o.untracked) continue; // never reported
        if (o.began) {
            if (over) continue; // an extra finger, gone again
            o.tool = toolOf(o);
            pending_.push_back(contactOf(o.contact, o.x, o.y, o.tool, PadPhase::began));
            pending_.push_back(contactOf(o.contact, o.x, o.y, o.tool, PadPhase::ended));
            continue;
        }
        if (over && !axes_.semiMT && o.tool == PadTool::finger) {
            // More fingers than slots: the kernel moved this slot to another finger. The
            // contact keeps its identity and capture, held where its finger was last seen.
            setAside_.push_back({o.contact, o.x, o.y, -1});
            continue;
        }
        endContact(o, PadPhase::ended);
    }
    leaving_.clear();

    if (over) {
        for (Slot& s : slots_) {
            if (s.contact == 0 || s.untracked) continue;
            if (s.began) {
                // Which finger a new tracking id follows cannot be told while the pad has
                // more fingers than it follows: it is ignored until it lifts.
                s.contact = 0;
                s.began = false;
                s.untracked = true;
            } else if (axes_.semiMT) {
                // With a second finger down, a semi-multi-touch pad reports the corners of the
                // box around the fingers: the contact holds still where it really was.
                if (s.tool == PadTool::finger) {
                    setAside_.push_back({s.contact, s.reportedX, s.reportedY, -1});
                } else {
                    pending_.push_back(
                        contactOf(s.contact, s.reportedX, s.reportedY, s.tool, PadPhase::ended));
                }
                s.contact = 0;
                s.untracked = true;
            }
        }
    }

    // Back within the limit, a contact set aside continues with a finger close to where it
    // was, or ends.
    if (!over) {
        const bool anyDown = std::any_of(slots_.begin(), slots_.end(),
                                         [](const Slot& s) { return s.trackingId >= 0; });
        std::vector<SetAside> kept;
        for (SetAside& a : setAside_) {
            if (a.since < 0) a.since = time;
            if (rejoin(a)) continue;
            if (!anyDown || time - a.since > kRejoinWindow) {
                pending_.push_back(contactOf(a.contact, a.x, a.y, PadTool::finger, PadPhase::ended));
                continue;
            }
            kept.push_back(a);
        }
        setAside_ = std::move(kept);
    }

    for (Slot& s : slots_) {
        if (s.contact == 0 || s.untracked) continue;
        const PadTool now = toolOf(s);
        if (!s.began && now != s.tool) {
            // A finger that turns out to be a palm, a finger lifted into hovering, a hovering
            // contact touching down: one contact ends and another begins.
            const PadPhase end = s.tool == PadTool::finger && now == PadTool::palm
                                     ? PadPhase::cancelled
                                     : PadPhase::ended;
            pending_.push_back(contactOf(s.contact, s.reportedX, s.reportedY, s.tool, end));
            s.contact = nextId_++;
            s.began = true;
        }
        s.tool = now;
    }

    PadFrame frame = takePending(time);
    frame.overLimit = over;
    for (Slot& s : slots_) {
        if (s.contact == 0 || s.untracked) continue;
        PadPhase phase = PadPhase::stationary;
        if (s.began) {
            phase = PadPhase::began;
        } else if (s.x != s.reportedX || s.y != s.reportedY) {
            phase = PadPhase::moved;
        }
        frame.contacts.push_back(contactOf(s.contact, s.x, s.y, s.tool, phase));
        s.began = false;
        s.reportedX = s.x;
        s.reportedY = s.y;
    }
    for (const SetAside& a : setAside_)
        frame.contacts.push_back(
            contactOf(a.contact, a.x, a.y, PadTool::finger, PadPhase::stationary));
    out.push_back(std::move(frame));
}

PadFrame MultiTouchDecoder::cancelAll(double time) {
    leaving_.clear();
    PadFrame frame = takePending(time);
    for (Slot& s : slots_) {
        // A contact that landed but was never reported is dropped, not cancelled: no one
        // has heard of it.
        if (s.contact != 0 && !s.untracked && !s.began)
            frame.contacts.push_back(contactOf(s.contact, s.x, s.y, s.tool, PadPhase::cancelled));
        s.contact = 0;
        s.began = false;
        s.untracked = false;
        s.trackingId = -1;
    }
    for (const SetAside& a : setAside_)
        frame.contacts.push_back(
            contactOf(a.contact, a.x, a.y, PadTool::finger, PadPhase::cancelled));
    setAside_.clear();
    return frame;
}

} // namespace padloom
