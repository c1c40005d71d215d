#include "input/TouchpadActuator.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace padloom {

namespace {

using HapticAbi::Waveform;

// The patterns of the desktop this program comes from, in the waveforms haptic touchpads
// list. A generic tap is a clear click of medium strength. An alignment tick comes with every
// detent and every limit, often many in a row while a knob turns, so it is the same click at
// half that strength. A level change confirms a step that locked in: a click at full
// strength. The click waveform comes first everywhere: uploading the press or release
// waveform hands the pad's own click feel over to the host until the effect is removed, so
// those serve only a pad that lists no click.
constexpr TouchpadActuator::Choice kGeneric[] = {
    {Waveform::click, 60}, {Waveform::press, 60}, {Waveform::release, 60}};
constexpr TouchpadActuator::Choice kAlignment[] = {
    {Waveform::click, 30}, {Waveform::release, 35}, {Waveform::press, 30}};
constexpr TouchpadActuator::Choice kLevelChange[] = {
    {Waveform::click, 100}, {Waveform::press, 100}, {Waveform::release, 100}};

constexpr HapticPattern kPatterns[] = {HapticPattern::generic, HapticPattern::alignment,
                                       HapticPattern::levelChange};

std::string errorText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

std::span<const TouchpadActuator::Choice> TouchpadActuator::choicesFor(HapticPattern pattern) {
    switch (pattern) {
    case HapticPattern::alignment:
        return kAlignment;
    case HapticPattern::levelChange:
        return kLevelChange;
    case HapticPattern::generic:
        break;
    }
    return kGeneric;
}

TouchpadActuator::Outcome TouchpadActuator::start(int fd, bool capable, bool writable) {
    stop();
    if (!capable) {
        state_ = PadHaptics::none;
        return {state_, {}};
    }
    const auto refuse = [&](std::string reason) {
        stop();
        state_ = PadHaptics::refused;
        return Outcome{state_, std::move(reason)};
    };
    if (!writable) return refuse("its event device may be read but not written");
    fd_ = fd;
    for (const HapticPattern pattern : kPatterns) {
        int& id = ids_[static_cast<std::size_t>(pattern)];
        for (const Choice& choice : choicesFor(pattern)) {
            HapticAbi::HapticParameters p{};
            p.hidUsage = static_cast<std::uint16_t>(choice.waveform);
            p.intensity = choice.intensity;
            ff_effect effect = HapticAbi::hapticEffect(p);
            if (::ioctl(fd_, EVIOCSFF, &effect) == 0) {
                id = effect.id;
                break;
            }
            // The driver answers EINVAL for a waveform the pad does not list: try the next.
            // Anything else (a full effect table, no permission) refuses them all.
            if (errno != EINVAL) return refuse(errorText("upload refused", errno));
        }
        if (id < 0) return refuse("it lists none of the waveforms a pattern needs");
    }
    state_ = PadHaptics::ready;
    return {state_, {}};
}

bool TouchpadActuator::play(HapticPattern pattern) {
    if (state_ != PadHaptics::ready || fd_ < 0) return false;
    input_event ev{};
    ev.type = EV_FF;
    ev.code = static_cast<__u16>(ids_[static_cast<std::size_t>(pattern)]);
    ev.value = 1; // play once
    // The descriptor does not block; a write the device would make us wait for (or one
    // interrupted) is dropped rather than retried: a late tap misleads the hand.
    return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

void TouchpadActuator::stop() {
    for (int& id : ids_) {
        if (id >= 0 && fd_ >= 0) ::ioctl(fd_, EVIOCRMFF, static_cast<unsigned long>(id));
        id = -1;
    }
    fd_ = -1;
}

} // namespace padloom
