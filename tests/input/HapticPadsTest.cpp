// Touchpads that click back: the fake input core takes force-feedback effects as the kernel
// does, and pad mode, the real model and the haptic hook play on a pad with an actuator.
#include "DeviceTable.h"
#include "FakeEvdev.h"
#include "PadRig.h"
#include "core/AppModel.h"
#include "core/PadHaptics.h"
#include "input/HapticAbi.h"
#include "input/TouchpadActuator.h"
#include "input/TouchpadFinder.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace padloom {
namespace {

using HapticAbi::Waveform;
using test::device;
using test::FakeEvdevDevice;
using test::Finger;
using test::Rig;
using test::TableDevice;

constexpr const char* kHapticPad = "I2C Haptic Touchpad";

/// A haptic effect for the waveform at this strength, new to the device.
ff_effect haptic(Waveform w, std::uint16_t intensity = 50) {
    HapticAbi::HapticParameters p{};
    p.hidUsage = static_cast<std::uint16_t>(w);
    p.intensity = intensity;
    return HapticAbi::hapticEffect(p);
}

/// The error of an ioctl (0 when it worked).
int ioctlError(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg) == 0 ? 0 : errno;
}

/// The pattern an effect the device played belongs to, by the waveform and strength pad
/// mode chose for each pattern on a pad that lists them all.
std::string patternOf(const FakeEvdevDevice::Played& p) {
    const HapticPattern patterns[] = {HapticPattern::generic, HapticPattern::alignment,
                                      HapticPattern::levelChange};
    const char* names[] = {"generic", "alignment", "levelChange"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto first = TouchpadActuator::choicesFor(patterns[i]).front();
        if (p.effect.hidUsage == static_cast<std::uint16_t>(first.waveform) &&
            p.effect.intensity == first.intensity)
            return names[i];
    }
    return "?";
}

/// The patterns the device started, in order (stops left out).
std::vector<std::string> playedPatterns(const FakeEvdevDevice& dev) {
    std::vector<std::string> out;
    for (const auto& p : dev.played())
        if (p.value != 0) out.push_back(patternOf(p));
    return out;
}

/// A rig whose model plays feedback on its touchpad, as the application wires it.
class HapticRig : public Rig {
  public:
    explicit HapticRig(const TableDevice& td) : Rig(td) {
        model->onFeedback = [this](Feedback kind) { touchpad->playHaptic(patternFor(kind)); };
    }
};

/// The haptic pad with some of its description changed.
TableDevice hapticPadWith(const std::function<void(test::DeviceDescription&)>& change) {
    TableDevice td = device(kHapticPad);
    change(td.description);
    return td;
}

// ---------------------------------------------------------------------------------------
// The fake input core answers as the kernel's does.

TEST(FakeForceFeedback, EffectsGetTheLowestFreeIdUpToTheDevicesLimit) {
    FakeEvdevDevice dev(hapticPadWith([](auto& d) { d.effectLimit = 3; }).description);
    const int fd = dev.open(O_RDWR);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        ff_effect e = haptic(Waveform::click);
        ASSERT_EQ(ioctlError(fd, EVIOCSFF, &e), 0);
        ids.push_back(e.id);
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    ff_effect full = haptic(Waveform::click);
    EXPECT_EQ(ioctlError(fd, EVIOCSFF, &full), ENOSPC);
    // A removed effect's id is given out again; an id that holds nothing cannot be removed.
    EXPECT_EQ(::ioctl(fd, EVIOCRMFF, 1ul), 0);
    EXPECT_EQ(::ioctl(fd, EVIOCRMFF, 1ul), -1);
    EXPECT_EQ(errno, EINVAL);
    ff_effect again = haptic(Waveform::press);
    ASSERT_EQ(ioctlError(fd, EVIOCSFF, &again), 0);
    EXPECT_EQ(again.id, 1);
    int limit = 0;
    EXPECT_EQ(::ioctl(fd, EVIOCGEFFECTS, &limit), 0);
    EXPECT_EQ(limit, 3);
    EXPECT_EQ(dev.effectsInPlace(), 3);
    ::close(fd);
}

TEST(FakeForceFeedback, UploadsTheDeviceCannotPlayAreRefused) {
    struct Case {
        const char* what;
        ff_effect effect;
        int error;
    };
    ff_effect rumble{};
    rumble.type = FF_RUMBLE;
    rumble.id = -1;
    ff_effect unknownType{};
    unknownType.type = 0x30;
    unknownType.id = -1;
    ff_effect foreignId = haptic(Waveform::click);
    foreignId.id = 7; // never given out
    const Case cases[] = {
        {"a type the device does not declare", rumble, EINVAL},
        {"a type below every effect type", unknownType, EINVAL},
        {"a waveform the pad does not list", haptic(Waveform::buzzContinuous), EINVAL},
        {"a vendor waveform without the vendor's page", haptic(static_cast<Waveform>(0x2005)),
         EINVAL},
        {"a change to an effect that does not exist", foreignId, EINVAL},
    };
    FakeEvdevDevice dev(device(kHapticPad).description);
    const int fd = dev.open(O_RDWR);
    for (Case c : cases) {
        EXPECT_EQ(ioctlError(fd, EVIOCSFF, &c.effect), c.error) << c.what;
    }
    EXPECT_EQ(dev.effectsInPlace(), 0);
    // A pad without force feedback has no effects at all.
    FakeEvdevDevice plain(device("SYNA8004:00 06CB:CD8B Touchpad").description);
    const int plainFd = plain.open(O_RDWR);
    ff_effect e = haptic(Waveform::click);
    EXPECT_EQ(ioctlError(plainFd, EVIOCSFF, &e), ENOSYS);
    ::close(fd);
    ::close(plainFd);
}

TEST(FakeForceFeedback, WrittenEventsPlayTheCallersEffectsOnlyThroughAWritableDescriptor) {
    FakeEvdevDevice dev(device(kHapticPad).description);
    const int fd = dev.open(O_RDWR);
    ff_effect e = haptic(Waveform::press, 80);
    ASSERT_EQ(ioctlError(fd, EVIOCSFF, &e), 0);
    const input_event events[] = {
        {{}, EV_FF, static_cast<__u16>(e.id), 1},
        {{}, EV_FF, 9, 1}, // no such effect: ignored
        {{}, EV_FF, static_cast<__u16>(e.id), 0},
    };
    EXPECT_EQ(::write(fd, events, sizeof events), static_cast<ssize_t>(sizeof events));
    ASSERT_EQ(dev.played().size(), 2u);
    EXPECT_EQ(dev.played()[0].value, 1);
    EXPECT_EQ(dev.played()[0].effect.hidUsage, static_cast<std::uint16_t>(Waveform::press));
    EXPECT_EQ(dev.played()[0].effect.intensity, 80);
    EXPECT_EQ(dev.played()[1].value, 0);
    // Part of an event is refused; so is any write through a read-only descriptor.
    EXPECT_EQ(::write(fd, events, sizeof(input_event) - 1), -1);
    EXPECT_EQ(errno, EINVAL);
    const int readOnly = dev.open(O_RDONLY);
    EXPECT_EQ(::write(readOnly, events, sizeof(input_event)), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(dev.played().size(), 2u);
    ::close(fd);
    ::close(readOnly);
}

TEST(FakeForceFeedback, TheDeviceAndSysfsDeclareThePropertyAndTheHapticEffectType) {
    const auto bit = [](const unsigned char* bytes, unsigned n) {
        return (bytes[n / 8] >> (n % 8)) & 1;
    };
    for (const char* name : {kHapticPad, "SYNA8004:00 06CB:CD8B Touchpad"}) {
        SCOPED_TRACE(name);
        const bool haptic = std::string(name) == kHapticPad;
        FakeEvdevDevice dev(device(name).description);
        const int fd = dev.open();
        unsigned char types[EV_MAX / 8 + 1] = {};
        unsigned char ff[FF_MAX / 8 + 1] = {};
        unsigned char props[INPUT_PROP_MAX / 8 + 1] = {};
        ASSERT_GE(::ioctl(fd, EVIOCGBIT(0, sizeof types), types), 0);
        ASSERT_GE(::ioctl(fd, EVIOCGBIT(EV_FF, sizeof ff), ff), 0);
        ASSERT_GE(::ioctl(fd, EVIOCGPROP(sizeof props), props), 0);
        EXPECT_EQ(bit(types, EV_FF), haptic);
        EXPECT_EQ(bit(ff, HapticAbi::kHapticEffect), haptic);
        EXPECT_EQ(bit(props, HapticAbi::kHapticTouchpadProperty), haptic);
        EXPECT_EQ(bit(props, INPUT_PROP_BUTTONPAD), 1);
        ::close(fd);
        // What sysfs shows says the same, before anything is opened.
        test::FakeSysfs sys;
        sys.add(3, device(name).description.caps());
        const auto found = TouchpadFinder::find(sys.classInput(), "/dev/input");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].haptic, haptic);
    }
}

// ---------------------------------------------------------------------------------------
// Pad mode and the pad's effects.

TEST(HapticPads, PadModeUploadsOneEffectPerPatternAndRemovesThemWhenItEnds) {
    Rig rig(device(kHapticPad));
    ASSERT_TRUE(rig.enter());
    EXPECT_EQ(rig.model->padHaptics(), PadHaptics::ready);
    EXPECT_EQ(rig.dev.effectsInPlace(), 3);
    ASSERT_EQ(rig.openFlags.size(), 1u);
    EXPECT_EQ(rig.openFlags[0] & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(rig.logLines.empty());
    rig.pad->setPadMode(false);
    EXPECT_EQ(rig.dev.effectsInPlace(), 0);
    // Taken again, it gets its effects again, under the same ids.
    ASSERT_TRUE(rig.enter());
    EXPECT_EQ(rig.dev.effectsInPlace(), 3);
    EXPECT_EQ(rig.dev.uploads(), 6);
    rig.pad->setPadMode(false);
    EXPECT_EQ(rig.dev.effectsInPlace(), 0);
}

TEST(HapticPads, APadWithoutTheActuatorGetsNoUploadAndIsOnlyRead) {
    for (const TableDevice* td : test::touchpads()) {
        if (td->description.name == kHapticPad) continue;
        HapticRig rig(*td);
        ASSERT_TRUE(rig.enter()) << td->description.name;
        EXPECT_EQ(rig.model->padHaptics(), PadHaptics::none) << td->description.name;
        EXPECT_EQ(rig.dev.uploads(), 0) << td->description.name;
        for (const int flags : rig.openFlags)
            EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << td->description.name;
        rig.model->feel(Feedback::grab);
        EXPECT_FALSE(rig.touchpad->playHaptic(HapticPattern::generic));
        EXPECT_TRUE(rig.logLines.empty());
    }
    // The property alone (a pressure pad whose actuator only its firmware drives) is not
    // enough, nor is the effect type without the property.
    const std::function<void(test::DeviceDescription&)> halves[] = {
        [](auto& d) {
            d.ff.clear();
            d.effectLimit = 0;
        },
        [](auto& d) { d.properties = {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD}; },
    };
    for (const auto& half : halves) {
        HapticRig rig(hapticPadWith(half));
        ASSERT_TRUE(rig.enter());
        EXPECT_EQ(rig.model->padHaptics(), PadHaptics::none);
        EXPECT_EQ(rig.dev.uploads(), 0);
        EXPECT_EQ(rig.openFlags.back() & O_ACCMODE, O_RDONLY);
    }
}

TEST(HapticPads, PatternsUseTheWaveformsThePadListsTheClickFirst) {
    // The click is taken wherever the pad lists it: uploading press or release would take
    // the pad's own click feel out of its hands while pad mode holds it.
    struct Case {
        std::vector<Waveform> listed;
        std::vector<Waveform> played; // generic, alignment, level change
    };
    const Case cases[] = {
        {{Waveform::click, Waveform::press, Waveform::release},
         {Waveform::click, Waveform::click, Waveform::click}},
        {{Waveform::press}, {Waveform::press, Waveform::press, Waveform::press}},
        {{Waveform::release, Waveform::press},
         {Waveform::press, Waveform::release, Waveform::press}},
    };
    for (const Case& c : cases) {
        HapticRig rig(hapticPadWith([&](auto& d) { d.waveforms = c.listed; }));
        ASSERT_TRUE(rig.enter());
        ASSERT_EQ(rig.model->padHaptics(), PadHaptics::ready);
        for (const HapticPattern p :
             {HapticPattern::generic, HapticPattern::alignment, HapticPattern::levelChange})
            EXPECT_TRUE(rig.touchpad->playHaptic(p));
        ASSERT_EQ(rig.dev.played().size(), 3u);
        std::vector<Waveform> played;
        std::vector<int> strengths;
        for (const auto& p : rig.dev.played()) {
            played.push_back(static_cast<Waveform>(p.effect.hidUsage));
            strengths.push_back(p.effect.intensity);
        }
        EXPECT_EQ(played, c.played);
        // A detent tick is lighter than a grab, and a lock-in the firmest.
        EXPECT_LT(strengths[1], strengths[0]);
        EXPECT_LT(strengths[0], strengths[2]);
    }
}

TEST(HapticPads, RefusedEffectsLeaveHapticsOffWithOneLineAndPadModeGoesOn) {
    struct Case {
        const char* what;
        std::function<void(test::DeviceDescription&)> change;
        int uploadError;  // the driver's answer to every upload
        bool refuseWrite; // the node may be read, not written
        const char* reason;
    };
    const Case cases[] = {
        {"a full effect table", [](auto& d) { d.effectLimit = 2; }, 0, false,
         "No space left on device"},
        {"a driver that refuses", [](auto&) {}, EPERM, false, "Operation not permitted"},
        {"a driver that takes none", [](auto&) {}, EINVAL, false, "lists none"},
        {"a pad listing no usable waveform", [](auto& d) { d.waveforms = {Waveform::buzzContinuous}; },
         0, false, "lists none"},
        {"a node the user may only read", [](auto&) {}, 0, true, "not written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HapticRig rig(hapticPadWith(c.change));
        rig.dev.uploadError = c.uploadError;
        rig.refuseWriting = c.refuseWrite;
        ASSERT_TRUE(rig.enter());
        EXPECT_EQ(rig.model->padHaptics(), PadHaptics::refused);
        EXPECT_EQ(rig.dev.effectsInPlace(), 0); // what went up came down again
        ASSERT_EQ(rig.logLines.size(), 1u);
        EXPECT_NE(rig.logLines[0].find(kHapticPad), std::string::npos) << rig.logLines[0];
        EXPECT_NE(rig.logLines[0].find(c.reason), std::string::npos) << rig.logLines[0];
        // Pad mode plays on: a finger on a fader moves it, and nothing is played.
        const Rect& slot = rig.L().decks[0].faderSlot;
        const double before = rig.model->rawValue(ControlID::fader(0));
        double y = slot.midY();
        for (int i = 0; i < 6; ++i, y += 0.02 * rig.L().unit)
            rig.frame({rig.at(1, {slot.minX(), y})}, rig.t += 0.016);
        rig.frame({}, rig.t += 0.05);
        EXPECT_LT(rig.model->rawValue(ControlID::fader(0)), before);
        EXPECT_TRUE(rig.dev.played().empty());
        // Leaving and entering again says nothing more.
        rig.pad->setPadMode(false);
        ASSERT_TRUE(rig.enter());
        EXPECT_EQ(rig.logLines.size(), 1u);
    }
}

// ---------------------------------------------------------------------------------------
// Feedback requests played on the pad.

TEST(HapticPads, AGrabALimitAKnobDetentAndALockInEachPlayOnceInOrder) {
    HapticRig rig(device(kHapticPad));
    ASSERT_TRUE(rig.enter());
    const double u = rig.L().unit;

    // A finger takes deck 1's fader (grab) and pushes it past the bottom (limit).
    const Rect& slot = rig.L().decks[0].faderSlot;
    double y = slot.midY();
    rig.frame({rig.at(1, {slot.minX(), y})}, rig.t += 0.016);
    for (int i = 0; i < 30; ++i, y += 0.04 * u)
        rig.frame({rig.at(1, {slot.minX(), y})}, rig.t += 0.016);
    ASSERT_EQ(rig.model->rawValue(ControlID::fader(0)), 0.0);
    rig.frame({}, rig.t += 0.1);
    EXPECT_EQ(playedPatterns(rig.dev), (std::vector<std::string>{"generic", "alignment"}));

    // Two fingers grip the filter knob (grab, then grip), turn it up, then back across its
    // centre (one detent).
    const Point c = rig.L().decks[0].knobCenters[3];
    const double r = 0.11 * u;
    const auto twist = [&](double a) {
        rig.frame({rig.at(1, {c.x - r * std::cos(a), c.y - r * std::sin(a)}),
                   rig.at(2, {c.x + r * std::cos(a), c.y + r * std::sin(a)})},
                  rig.t += 0.016);
    };
    rig.frame({rig.at(1, {c.x - r, c.y})}, rig.t += 0.02);
    twist(0);
    for (int i = 1; i <= 8; ++i)
        twist(0.12 * i);
    ASSERT_GT(rig.model->rawValue(ControlID::filter(0)), 0.5);
    for (int i = 7; i >= -8; --i)
        twist(0.12 * i);
    ASSERT_LT(rig.model->rawValue(ControlID::filter(0)), 0.5);
    rig.frame({}, rig.t += 0.3);
    EXPECT_EQ(playedPatterns(rig.dev),
              (std::vector<std::string>{"generic", "alignment", "generic", "generic", "alignment"}));

    // A Teach step locks in (success).
    rig.model->startTeach();
    Teach& teach = *rig.model->teach();
    teach.began(ControlID::filter(0));
    teach.twist(3.14159, ControlID::filter(0));
    teach.ended(ControlID::filter(0));
    EXPECT_EQ(playedPatterns(rig.dev),
              (std::vector<std::string>{"generic", "alignment", "generic", "generic", "alignment",
                                        "levelChange"}));
}

TEST(HapticPads, TicksFromAFastWiggleComeAtMostAtTheThrottleRate) {
    HapticRig rig(device(kHapticPad));
    ASSERT_TRUE(rig.enter());
    // A finger rubs the crossfader across its centre every 10 ms: each frame asks for a
    // detent, the pad plays one at most every 25 ms.
    const Rect& cross = rig.L().crossSlot;
    const double u = rig.L().unit;
    rig.frame({rig.at(1, {cross.midX(), cross.midY()})}, rig.t += 0.01);
    std::vector<double> tickTimes;
    for (int i = 0; i < 40; ++i) {
        const double x = cross.midX() + (i % 2 == 0 ? 0.05 : -0.05) * u;
        const std::size_t before = rig.dev.played().size();
        rig.frame({rig.at(1, {x, cross.midY()})}, rig.t += 0.01);
        for (std::size_t k = before; k < rig.dev.played().size(); ++k)
            if (patternOf(rig.dev.played()[k]) == "alignment") tickTimes.push_back(rig.now);
    }
    rig.frame({}, rig.t += 0.1);
    ASSERT_GE(tickTimes.size(), 5u); // 0.4 s of rubbing: ticks keep coming
    EXPECT_LE(tickTimes.size(), 17u);
    for (std::size_t k = 1; k < tickTimes.size(); ++k)
        EXPECT_GE(tickTimes[k] - tickTimes[k - 1], AppModel::kFeedbackThrottle - 1e-9);
}

TEST(HapticPads, HapticsOffSilencesEveryKind) {
    HapticRig rig(device(kHapticPad));
    ASSERT_TRUE(rig.enter());
    rig.model->setHapticsOn(false); // what V does
    const Rect& slot = rig.L().decks[0].faderSlot;
    double y = slot.midY();
    for (int i = 0; i < 30; ++i, y += 0.04 * rig.L().unit)
        rig.frame({rig.at(1, {slot.minX(), y})}, rig.t += 0.016);
    rig.frame({}, rig.t += 0.1);
    rig.model->startTeach();
    Teach& teach = *rig.model->teach();
    teach.began(ControlID::filter(0));
    teach.twist(3.14159, ControlID::filter(0));
    teach.ended(ControlID::filter(0));
    EXPECT_TRUE(rig.dev.played().empty());
    // On again, the next request plays.
    rig.model->setHapticsOn(true);
    rig.model->feel(Feedback::press);
    EXPECT_EQ(playedPatterns(rig.dev), std::vector<std::string>{"generic"});
}

TEST(HapticPads, AWriteThatWouldWaitIsDroppedNotRetried) {
    HapticRig rig(device(kHapticPad));
    ASSERT_TRUE(rig.enter());
    rig.dev.stallWrites = true;
    EXPECT_FALSE(rig.touchpad->playHaptic(HapticPattern::generic));
    rig.dev.stallWrites = false;
    EXPECT_TRUE(rig.touchpad->playHaptic(HapticPattern::alignment));
    EXPECT_EQ(playedPatterns(rig.dev), std::vector<std::string>{"alignment"});
    // Nothing plays once pad mode has given the pad back.
    rig.pad->setPadMode(false);
    EXPECT_FALSE(rig.touchpad->playHaptic(HapticPattern::generic));
    EXPECT_EQ(rig.dev.played().size(), 1u);
}

TEST(HapticPads, AnUnpluggedPadLeavesPadModeAndPlaysNothing) {
    HapticRig rig(device(kHapticPad));
    ASSERT_TRUE(rig.enter());
    rig.dev.unplug();
    rig.frame({}, rig.t += 0.02); // the read fails: pad mode ends
    EXPECT_FALSE(rig.model->padMode());
    EXPECT_FALSE(rig.touchpad->playHaptic(HapticPattern::generic));
    EXPECT_TRUE(rig.dev.played().empty());
}

} // namespace
} // namespace padloom
