// Touchpads as their drivers describe them, behind a fake input core, read by the real
// libevdev, the decoder, pad mode, the router adapter, the real touch router and the model.
#include "DeviceTable.h"
#include "FakeDriver.h"
#include "FakeEvdev.h"
#include "FakeSysfs.h"
#include "FakeUdev.h"
#include "PadFakes.h"
#include "PadRig.h"
#include "core/AppModel.h"
#include "input/EvdevTouchpad.h"
#include "input/PadModeController.h"
#include "input/TouchPadRouter.h"
#include "input/TouchpadChoice.h"
#include "input/TouchpadWatch.h"
#include "support/InMemorySettingsStore.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace padloom {
namespace {

using test::DeviceDescription;
using test::FakeDriver;
using test::FakeEvdevDevice;
using test::Finger;
using test::SlotFilling;
using test::TableDevice;

using test::device;
using test::ModelHost;
using test::Rig;
using test::touchpads;

TEST(RealPads, TouchpadsAreTakenAndNothingElseIsEverOpened) {
    for (const auto& td : test::deviceTable()) {
        Rig rig(td);
        rig.pad->setPadMode(true);
        EXPECT_EQ(rig.model->padMode(), td.touchpad) << td.description.name;
        EXPECT_EQ(rig.opened.size(), td.touchpad ? 1u : 0u) << td.description.name;
        EXPECT_EQ(rig.dev.grabbed(), td.touchpad) << td.description.name;
        if (!td.touchpad) {
            EXPECT_EQ(rig.host.explained,
                      std::vector<std::string>{PadModeController::kNoTouchpadText});
        }
        rig.pad->setPadMode(false);
    }
}

TEST(RealPads, ATwoFingerTwistTurnsAKnobClockwiseUpOnEveryMultiTouchPad) {
    for (const TableDevice* td : touchpads()) {
        if (td->filling == SlotFilling::boundingBox) continue;
        Rig rig(*td);
        ASSERT_TRUE(rig.enter()) << td->description.name;
        const Point c = rig.L().decks[0].knobCenters[3];
        const double r = 0.11 * rig.L().unit;
        rig.frame({rig.at(1, {c.x - r, c.y})}, rig.t += 0.02);
        rig.frame({rig.at(1, {c.x - r, c.y}), rig.at(2, {c.x + r, c.y})}, rig.t += 0.05);
        for (int i = 1; i <= 10; ++i) {
            const double a = 0.157 * i; // clockwise on screen (y down)
            rig.frame({rig.at(1, {c.x - r * std::cos(a), c.y - r * std::sin(a)}),
                       rig.at(2, {c.x + r * std::cos(a), c.y + r * std::sin(a)})},
                      rig.t += 0.016);
        }
        EXPECT_GT(rig.model->rawValue(ControlID::filter(0)), 0.6) << td->description.name;
        rig.frame({}, rig.t += 0.3);
        EXPECT_GT(rig.model->rawValue(ControlID::filter(0)), 0.6) << td->description.name;
        EXPECT_TRUE(rig.logged("grip filter(0)")) << td->description.name;
    }
}

TEST(RealPads, ASemiMultiTouchPadFollowsOneFinger) {
    Rig rig(device("AlpsPS/2 ALPS GlidePoint"));
    ASSERT_TRUE(rig.enter());
    // Its two slots are the corners of the box around two fingers: a twist is no twist.
    const Point c = rig.L().decks[0].knobCenters[3];
    const double r = 0.11 * rig.L().unit;
    const double before = rig.model->rawValue(ControlID::filter(0));
    rig.frame({rig.at(1, {c.x - r, c.y})}, rig.t += 0.02);
    rig.frame({rig.at(1, {c.x - r, c.y}), rig.at(2, {c.x + r, c.y})}, rig.t += 0.05);
    EXPECT_EQ(rig.model->padFingerLimit(), 1); // the pill says the pad follows one finger
    for (int i = 1; i <= 10; ++i) {
        const double a = 0.157 * i;
        rig.frame({rig.at(1, {c.x - r * std::cos(a), c.y - r * std::sin(a)}),
                   rig.at(2, {c.x + r * std::cos(a), c.y + r * std::sin(a)})},
                  rig.t += 0.016);
        EXPECT_LE(rig.held(), 1u);
    }
    rig.frame({}, rig.t += 0.3);
    EXPECT_DOUBLE_EQ(rig.model->rawValue(ControlID::filter(0)), before);
    EXPECT_FALSE(rig.model->padFingerLimit());
    EXPECT_EQ(rig.held(), 0u);

    // One finger plays: it pushes a fader down.
    const Rect& slot = rig.L().decks[0].faderSlot;
    const double u = rig.L().unit;
    const double fader = rig.model->rawValue(ControlID::fader(0));
    for (int i = 0; i <= 12; ++i)
        rig.frame({rig.at(1, {slot.minX(), slot.midY() + 0.015 * u * i})}, rig.t += 0.016);
    EXPECT_LT(rig.model->rawValue(ControlID::fader(0)), fader - 0.05);
    rig.frame({}, rig.t += 0.1);
}

TEST(RealPads, HoveringDoesNothingAndTouchingDownPlays) {
    Rig rig(device("Atmel maXTouch Touchpad"));
    ASSERT_TRUE(rig.enter());
    const Point play = rig.L().decks[0].buttons[1];
    rig.hold({rig.at(1, play, false, true)}, 0.3);
    EXPECT_FALSE(rig.model->deck(0).playing);
    EXPECT_EQ(rig.held(), 0u);
    EXPECT_TRUE(rig.logged("hover -> ignored"));
    // The same finger touches down: now it presses PLAY.
    rig.hold({rig.at(1, play)}, 0.05);
    rig.frame({}, rig.t += 0.02);
    EXPECT_TRUE(rig.model->deck(0).playing);
}

TEST(RealPads, APalmOnAPlayingPlatterDoesNothingOnEveryPadThatReportsPalms) {
    int checked = 0;
    for (const TableDevice* td : touchpads()) {
        const auto& d = td->description;
        if (!d.axis(ABS_MT_TOOL_TYPE) && !d.axis(ABS_MT_PRESSURE) && !d.axis(ABS_MT_TOUCH_MAJOR))
            continue; // no way for the pad to tell a palm
        ++checked;
        Rig rig(*td);
        ASSERT_TRUE(rig.enter()) << d.name;
        rig.model->togglePlay(1);
        ASSERT_TRUE(rig.model->deck(1).playing);
        const Point j = rig.L().decks[1].jogCenter;
        rig.hold({rig.at(1, j, true)}, 0.3);
        EXPECT_TRUE(rig.model->deck(1).playing) << d.name;
        EXPECT_FALSE(rig.model->deck(1).scratching) << d.name;
        EXPECT_EQ(rig.held(), 0u) << d.name;
        EXPECT_TRUE(rig.logged("palm -> ignored")) << d.name;
        rig.frame({}, rig.t += 0.02);
        // A second palm in the same slot (the kernel drops a repeated palm tool type).
        rig.hold({rig.at(2, j, true)}, 0.2);
        EXPECT_FALSE(rig.model->deck(1).scratching) << d.name;
        rig.frame({}, rig.t += 0.02);
        // A fingertip there does hold the record.
        rig.hold({rig.at(3, j)}, 0.1);
        EXPECT_TRUE(rig.model->deck(1).scratching) << d.name;
        rig.frame({}, rig.t += 0.02);
    }
    EXPECT_EQ(checked, 7); // all but the ALPS pad, which reports no per-finger pressure or size
}

TEST(RealPads, AThirdFingerOnATwoSlotPadLeavesBothHeldContactsAlone) {
    Rig rig(device("SynPS/2 Synaptics TouchPad"));
    ASSERT_TRUE(rig.enter());
    rig.model->togglePlay(1);
    const double u = rig.L().unit;
    const Rect& slot = rig.L().decks[0].faderSlot;
    const Point j = rig.L().decks[1].jogCenter;
    const Point play = rig.L().decks[0].buttons[1];
    // A pushes deck 1's fader down; B holds deck 2's platter.
    double y = slot.midY();
    for (int i = 0; i < 8; ++i, y += 0.015 * u)
        rig.frame({rig.at(1, {slot.minX(), y})}, rig.t += 0.016);
    rig.hold({rig.at(1, {slot.minX(), y}), rig.at(2, j)}, 0.1);
    ASSERT_TRUE(rig.model->deck(1).scratching);
    ASSERT_EQ(rig.held(), 2u);
    const auto captures = [&] {
        std::vector<std::string> out;
        for (const auto& t : rig.model->router().touches())
            out.push_back(TouchPadRouter::text(t.capture));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = captures();
    const double fader = rig.model->rawValue(ControlID::fader(0));

    // C lands on deck 1's PLAY and stays a while: the kernel hands B's slot to it.
    rig.hold({rig.at(1, {slot.minX(), y}), rig.at(2, j), rig.at(3, play)}, 0.25);
    EXPECT_FALSE(rig.model->deck(0).playing);
    EXPECT_EQ(captures(), before);
    EXPECT_TRUE(rig.model->deck(1).scratching);
    EXPECT_EQ(rig.model->padFingerLimit(), 2);
    EXPECT_TRUE(rig.logged("more fingers than the pad follows (2)"));
    rig.hold({rig.at(1, {slot.minX(), y}), rig.at(2, j)}, 0.1);
    EXPECT_EQ(captures(), before);
    EXPECT_TRUE(rig.model->deck(1).scratching);

    // A goes on pushing the same fader.
    for (int i = 0; i < 6; ++i, y += 0.015 * u)
        rig.frame({rig.at(1, {slot.minX(), y}), rig.at(2, j)}, rig.t += 0.016);
    EXPECT_LT(rig.model->rawValue(ControlID::fader(0)), fader - 0.02);
    EXPECT_EQ(captures(), before);
    rig.frame({}, rig.t += 0.05);
    EXPECT_FALSE(rig.model->deck(1).scratching);
    EXPECT_FALSE(rig.model->padFingerLimit());
    EXPECT_EQ(rig.held(), 0u);
}

TEST(RealPads, AfterABufferOverrunThePadIsReadAgainFromItsState) {
    Rig rig(device("Apple Inc. Magic Trackpad 2"));
    ASSERT_TRUE(rig.enter());
    const Rect& slot = rig.L().decks[0].faderSlot;
    rig.frame({rig.at(1, {slot.minX(), slot.midY()})}, rig.t += 0.016);
    ASSERT_EQ(rig.held(), 1u);
    // The program stalls. Meanwhile a second finger lands in a corner, the first one lifts,
    // and the second wiggles for longer than the reader's buffer holds: the lift is among
    // the events the kernel throws away.
    const Point corner{rig.L().surface.minX() + 2, rig.L().surface.minY() + 2};
    const Finger first = rig.at(1, {slot.minX(), slot.midY()});
    rig.driver.frame({first, rig.at(2, corner)}, rig.t += 0.008);
    rig.driver.frame({rig.at(2, corner)}, rig.t += 0.008);
    for (std::size_t i = 0; i < rig.dev.bufferSize(); ++i)
        rig.driver.frame({rig.at(2, {corner.x + static_cast<double>(i % 7), corner.y})},
                         rig.t += 0.008);
    rig.now = rig.t;
    rig.pad->deviceReadable();
    EXPECT_GE(rig.dev.overruns(), 1);
    // Re-read from the device's state: the first finger is ended, the second is held.
    ASSERT_EQ(rig.held(), 1u);
    EXPECT_EQ(TouchPadRouter::text(rig.model->router().touches().front().capture), "none");
    EXPECT_TRUE(rig.model->padMode());
}

TEST(RealPads, PadSizeComesFromResolutionThenUdevThenTheAxisRanges) {
    struct Case {
        const char* name;
        double aspect;
    };
    const Case cases[] = {
        {"SynPS/2 Synaptics TouchPad", (5112.0 - 1024) / (4832 - 2024)}, // resolution
        {"bcm5974", 104.0 / 75}, // udev's size in mm
        {"AlpsPS/2 ALPS GlidePoint", 2000.0 / 1400},                          // ranges
    };
    for (const auto& c : cases) {
        Rig rig(device(c.name));
        ASSERT_TRUE(rig.enter()) << c.name;
        EXPECT_NEAR(rig.model->padAspect(), std::clamp(c.aspect, 1.25, 1.9), 1e-9) << c.name;
    }
}

TEST(TouchpadChoice, InternalPadsComeFirstThenExternalOnesThenTabletFingers) {
    test::FakeSysfs sys;
    test::FakeUdev udev;
    int n = 0;
    for (const auto& td : test::deviceTable()) {
        // The tablet's finger node gets the lowest number: event order alone would pick it.
        const int event = td.description.name.ends_with("Finger") ? 0 : 10 + n++;
        sys.add(event, td.description.caps());
        udev.devices["event" + std::to_string(event)] = td.description.udev;
    }
    EvdevTouchpad pad({sys.classInput(), "/dev/input", {}, &udev});
    std::vector<std::string> names;
    for (const auto& c : pad.candidates())
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "SynPS/2 Synaptics TouchPad", "AlpsPS/2 ALPS GlidePoint", "bcm5974",
                         "SYNA8004:00 06CB:CD8B Touchpad", "Atmel maXTouch Touchpad",
                         "I2C Haptic Touchpad",
                         "Apple Inc. Magic Trackpad 2", "Wacom Intuos5 touch M Finger"}));
    // Without udev's word, USB and Bluetooth pads count as external.
    EvdevTouchpad bare({sys.classInput(), "/dev/input", {}, nullptr});
    EXPECT_EQ(bare.candidates()[2].name, "SYNA8004:00 06CB:CD8B Touchpad");
    // The user's choice goes first.
    pad.setPreferred("Apple Inc. Magic Trackpad 2");
    EXPECT_EQ(pad.candidates().front().name, "Apple Inc. Magic Trackpad 2");
    EXPECT_EQ(pad.candidates()[1].name, "SynPS/2 Synaptics TouchPad");
    pad.setPreferred("Gone Touchpad");
    EXPECT_EQ(pad.candidates().front().name, "SynPS/2 Synaptics TouchPad");
}

TEST(TouchpadChoice, ATouchpadConnectedLaterIsFoundAndOneThatGoesLeavesPadMode) {
    const TableDevice& mt2 = device("Apple Inc. Magic Trackpad 2");
    FakeEvdevDevice dev(mt2.description);
    FakeDriver driver(dev, mt2.filling);
    test::FakeSysfs sys;
    test::FakeUdev udev;
    sys.add(0, test::kKeyboard);
    auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    ModelHost host(*model);
    EvdevTouchpad touchpad({sys.classInput(), "/dev/input",
                            [&](const char*, int) { return dev.open(); }, &udev});
    TouchPadRouter router(*model);
    double now = 5;
    PadModeController pad(*model, touchpad, host, router, [&] { return now; });
    TouchpadWatch watch(udev, touchpad, pad);

    pad.setPadMode(true);
    EXPECT_FALSE(model->padMode());
    EXPECT_EQ(host.explained, std::vector<std::string>{PadModeController::kNoTouchpadText});

    // Connected over Bluetooth; udev announces it.
    sys.add(7, mt2.description.caps());
    udev.devices["event7"] = mt2.description.udev;
    udev.announce("add", "event7");
    EXPECT_TRUE(watch.readable());
    pad.setPadMode(true);
    ASSERT_TRUE(model->padMode());
    EXPECT_EQ(touchpad.sysname(), "event7");
    driver.frame({{1, 0.5, 0.5}}, now = 6);
    pad.deviceReadable();
    EXPECT_EQ(model->router().touches().size(), 1u);

    // An unrelated device coming and going changes nothing for pad mode.
    udev.announce("remove", "event0");
    EXPECT_TRUE(watch.readable());
    EXPECT_TRUE(model->padMode());

    // The trackpad goes away with a finger down: pad mode ends cleanly.
    dev.unplug();
    sys.remove(7);
    udev.announce("remove", "event7");
    EXPECT_TRUE(watch.readable());
    EXPECT_FALSE(model->padMode());
    EXPECT_TRUE(model->router().touches().empty());
    EXPECT_FALSE(pad.holdsDevice());
    EXPECT_FALSE(pad.cursorHidden());
    EXPECT_EQ(host.count("watch -1"), 1);
    EXPECT_FALSE(watch.readable()); // nothing more announced

    // And it is told again that there is none.
    pad.setPadMode(true);
    EXPECT_EQ(host.explained.size(), 2u);
}

TEST(TouchpadChoice, TheChosenTouchpadIsRememberedAndTakenAtOnce) {
    const TableDevice& inner = device("SynPS/2 Synaptics TouchPad");
    const TableDevice& outer = device("Apple Inc. Magic Trackpad 2");
    FakeEvdevDevice innerDev(inner.description), outerDev(outer.description);
    test::FakeSysfs sys;
    test::FakeUdev udev;
    sys.add(2, outer.description.caps());
    sys.add(5, inner.description.caps());
    udev.devices["event2"] = outer.description.udev;
    udev.devices["event5"] = inner.description.udev;
    auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    ModelHost host(*model);
    const auto opener = [&](const char* path, int) {
        return std::string(path) == "/dev/input/event2" ? outerDev.open() : innerDev.open();
    };
    EvdevTouchpad touchpad({sys.classInput(), "/dev/input", opener, &udev});
    TouchPadRouter router(*model);
    PadModeController pad(*model, touchpad, host, router, [] { return 5.0; });
    InMemorySettingsStore settings;

    EXPECT_TRUE(TouchpadChoice::worthOffering(touchpad));
    TouchpadChoice::restore(settings, touchpad);
    pad.setPadMode(true);
    EXPECT_EQ(touchpad.name(), inner.description.name); // the laptop's own pad
    TouchpadChoice::choose(outer.description.name, settings, touchpad, pad, model->padMode());
    EXPECT_TRUE(model->padMode());
    EXPECT_EQ(touchpad.name(), outer.description.name);
    EXPECT_TRUE(outerDev.grabbed());
    EXPECT_EQ(settings.value(TouchpadChoice::kSettingsKey), outer.description.name);

    // Next run: the stored choice is taken first.
    pad.setPadMode(false);
    EvdevTouchpad next({sys.classInput(), "/dev/input", opener, &udev});
    TouchpadChoice::restore(settings, next);
    EXPECT_EQ(next.candidates().front().name, outer.description.name);
    // Back to the usual order.
    TouchpadChoice::choose("", settings, next, pad, false);
    EXPECT_EQ(next.candidates().front().name, inner.description.name);
    sys.remove(2);
    EXPECT_FALSE(TouchpadChoice::worthOffering(next));
}

} // namespace
} // namespace padloom
