#include "input/EvdevTouchpad.h"
#include "base/MonotonicClock.h"
#include "base/SystemLog.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace padloom {

namespace {


MultiTouchDecoder::Axis axisOf(const libevdev* dev, unsigned code) {
    MultiTouchDecoder::Axis a;
    if (const input_absinfo* info = libevdev_get_abs_info(dev, code)) {
        a.minimum = info->minimum;
        a.maximum = info->maximum;
        a.resolution = info->resolution;
    }
    return a;
}

} // namespace

EvdevTouchpad::EvdevTouchpad() : EvdevTouchpad(Options{}) {}

EvdevTouchpad::EvdevTouchpad(Options options) : options_(std::move(options)) {
    if (!options_.open) {
        options_.open = [](const char* path, int flags) { return ::open(path, flags); };
    }
}

EvdevTouchpad::~EvdevTouchpad() {
    close();
}

std::vector<TouchpadFinder::Candidate> EvdevTouchpad::candidates() const {
    auto found =
        TouchpadFinder::find(options_.sysClassInput, options_.devInput, options_.directory);
    if (preferred_.empty()) return found;
    std::stable_partition(found.begin(), found.end(),
                          [&](const auto& c) { return c.name == preferred_; });
    return found;
}

PadAccess EvdevTouchpad::acquire() {
    if (fd_ >= 0) return PadAccess::ready;
    bool denied = false;
    bool busy = false;
    for (const auto& c : candidates()) {
        const PadAccess got = take(c);
        if (got == PadAccess::ready) return got;
        denied = denied || got == PadAccess::notReadable;
        busy = busy || got == PadAccess::busy;
    }
    if (denied) return PadAccess::notReadable;
    if (busy) return PadAccess::busy;
    return PadAccess::noTouchpad;
}

PadAccess EvdevTouchpad::take(const TouchpadFinder::Candidate& candidate) {
    // Only a pad with an actuator is opened for writing: force-feedback events are written.
    // Where the user may read it but not write it, pad mode goes on without haptics.
    constexpr int kFlags = O_NONBLOCK | O_CLOEXEC;
    bool writable = candidate.haptic;
    int fd = options_.open(candidate.node.c_str(), (writable ? O_RDWR : O_RDONLY) | kFlags);
    if (fd < 0 && writable && (errno == EACCES || errno == EPERM)) {
        writable = false;
        fd = options_.open(candidate.node.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? PadAccess::notReadable : PadAccess::noTouchpad;
    }
    fd_ = fd;
    if (libevdev_new_from_fd(fd_, &dev_) < 0) {
        close();
        return PadAccess::noTouchpad;
    }
    // sysfs said touchpad; make sure the node we opened says so too (it could have been
    // replaced between the two looks).
    if (!libevdev_has_event_code(dev_, EV_ABS, ABS_MT_SLOT) ||
        !libevdev_has_event_code(dev_, EV_ABS, ABS_MT_POSITION_X) ||
        !libevdev_has_event_code(dev_, EV_ABS, ABS_MT_POSITION_Y) ||
        libevdev_has_event_code(dev_, EV_KEY, KEY_A)) {
        close();
        return PadAccess::noTouchpad;
    }
    if (libevdev_set_clock_id(dev_, CLOCK_MONOTONIC) < 0) {
        close();
        return PadAccess::noTouchpad;
    }
    if (const int rc = libevdev_grab(dev_, LIBEVDEV_GRAB); rc < 0) {
        close();
        return rc == -EBUSY ? PadAccess::busy : PadAccess::noTouchpad;
    }
    MultiTouchDecoder::Axes axes;
    axes.x = axisOf(dev_, ABS_MT_POSITION_X);
    axes.y = axisOf(dev_, ABS_MT_POSITION_Y);
    axes.slots = libevdev_get_num_slots(dev_);
    axes.pressure = axisOf(dev_, ABS_MT_PRESSURE);
    axes.touchMajor = axisOf(dev_, ABS_MT_TOUCH_MAJOR);
    axes.distance = libevdev_has_event_code(dev_, EV_ABS, ABS_MT_DISTANCE);
    axes.semiMT = libevdev_has_property(dev_, INPUT_PROP_SEMI_MT);
    axes.widthMm = candidate.widthMm;
    axes.heightMm = candidate.heightMm;
    decoder_.emplace(axes);
    std::vector<MultiTouchDecoder::SlotState> slots(
        static_cast<std::size_t>(std::max(axes.slots, 0)));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto s = static_cast<unsigned>(i);
        slots[i].trackingId = libevdev_get_slot_value(dev_, s, ABS_MT_TRACKING_ID);
        slots[i].x = libevdev_get_slot_value(dev_, s, ABS_MT_POSITION_X);
        slots[i].y = libevdev_get_slot_value(dev_, s, ABS_MT_POSITION_Y);
        slots[i].toolType = libevdev_get_slot_value(dev_, s, ABS_MT_TOOL_TYPE);
        slots[i].pressure = libevdev_get_slot_value(dev_, s, ABS_MT_PRESSURE);
        slots[i].touchMajor = libevdev_get_slot_value(dev_, s, ABS_MT_TOUCH_MAJOR);
        slots[i].distance = libevdev_get_slot_value(dev_, s, ABS_MT_DISTANCE);
    }
    decoder_->seed(slots, libevdev_get_current_slot(dev_));
    name_ = candidate.name;
    sysname_ = candidate.sysname;
    startActuator(candidate, writable);
    return PadAccess::ready;
}

void EvdevTouchpad::startActuator(const TouchpadFinder::Candidate& candidate, bool writable) {
    // The node opened must say what sysfs said: the property and the effect type.
    const bool capable =
        candidate.haptic &&
        libevdev_has_property(dev_, HapticAbi::kHapticTouchpadProperty) &&
        libevdev_has_event_code(dev_, EV_FF, HapticAbi::kHapticEffect);
    const TouchpadActuator::Outcome outcome = actuator_.start(fd_, capable, writable);
    if (outcome.state != PadHaptics::refused || !refusalsTold_.insert(candidate.name).second)
        return;
    const std::string line = "padloom: haptics off for " + candidate.name + ": " + outcome.reason;
    if (options_.log) {
        options_.log(line);
    } else {
        systemLog(line);
    }
}

void EvdevTouchpad::release() {
    if (dev_) libevdev_grab(dev_, LIBEVDEV_UNGRAB);
    close();
}

void EvdevTouchpad::close() {
    actuator_.stop(); // the effects go before the descriptor
    if (dev_) libevdev_free(dev_);
    dev_ = nullptr;
    if (fd_ >= 0) ::close(fd_); // closing also ends a grab still in place
    fd_ = -1;
    decoder_.reset();
    name_.clear();
    sysname_.clear();
}

bool EvdevTouchpad::read(const std::function<void(const PadFrame&)>& sink) {
    if (!dev_ || !decoder_) return false;
    // Frames are collected first and handed out after the device is no longer touched:
    // a sink may leave pad mode and release the device.
    std::vector<PadFrame> frames;
    bool gone = false;
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event ev{};
        const int rc = libevdev_next_event(dev_, flags, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            decoder_->feed({&ev, 1}, frames);
        } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were lost; libevdev now replays the difference to the device's state,
            // ending with SYN_REPORT, until it reports -EAGAIN.
            decoder_->feed({&ev, 1}, frames);
            flags = LIBEVDEV_READ_FLAG_SYNC;
        } else if (rc == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                flags = LIBEVDEV_READ_FLAG_NORMAL;
                continue;
            }
            break;
        } else if (rc == -EINTR) {
            continue;
        } else {
            gone = true;
            break;
        }
    }
    if (gone) {
        frames.push_back(decoder_->cancelAll(monotonicSeconds()));
        release();
    }
    for (const auto& f : frames)
        sink(f);
    return !gone;
}

} // namespace padloom
