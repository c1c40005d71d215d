#include "input/TouchpadFinder.h"
#include "FakeSysfs.h"
#include "input/EvdevTouchpad.h"
#include "input/InputCapabilities.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace padloom {
namespace {

using test::DeviceCaps;
using test::FakeSysfs;

TEST(InputCapabilities, BitmapsReadMostSignificantWordFirst) {
    struct Case {
        const char* text;
        unsigned wordBits;
        std::vector<unsigned> set;
        std::size_t size;
    };
    const Case cases[] = {
        {"3", 64, {0, 1}, 64},
        {"1 0", 64, {64}, 128},
        {"e520 10000 0 0 0 0", 64, {272, 325, 328, 330, 333, 334, 335}, 384},
        {"80000000 1", 32, {0, 63}, 64},
        {"0\n", 64, {}, 64},
    };
    for (const auto& c : cases) {
        const auto bits = InputCapabilities::parseBitmap(c.text, c.wordBits);
        ASSERT_TRUE(bits) << c.text;
        EXPECT_EQ(bits->size(), c.size) << c.text;
        std::vector<unsigned> set;
        for (unsigned i = 0; i < bits->size(); ++i) {
            if ((*bits)[i]) set.push_back(i);
        }
        EXPECT_EQ(set, c.set) << c.text;
    }
    for (const char* bad : {"", "  \n", "xyz", "12g4", "1ffffffff"}) {
        EXPECT_FALSE(InputCapabilities::parseBitmap(bad, 32)) << bad;
    }
}

TEST(InputCapabilities, OnlyTouchpadsLookLikeTouchpads) {
    struct Case {
        const DeviceCaps* caps;
        bool touchpad;
    };
    const Case cases[] = {
        {&test::kTouchpad, true}, {&test::kKeyboard, false}, {&test::kTouchscreen, false},
        {&test::kTablet, false},  {&test::kMouse, false},    {&test::kKeyboardWithPad, false},
    };
    for (const auto& c : cases) {
        FakeSysfs sys;
        sys.add(0, *c.caps);
        const auto caps = InputCapabilities::read(sys.classInput() / "event0" / "device");
        ASSERT_TRUE(caps) << c.caps->name;
        EXPECT_EQ(caps->looksLikeTouchpad(), c.touchpad) << c.caps->name;
    }
}

TEST(InputCapabilities, KeyboardsAreRecognisedByTheirTypingKeys) {
    FakeSysfs sys;
    sys.add(0, test::kKeyboard);
    sys.add(1, test::kTouchpad);
    const auto keyboard = InputCapabilities::read(sys.classInput() / "event0" / "device");
    const auto pad = InputCapabilities::read(sys.classInput() / "event1" / "device");
    ASSERT_TRUE(keyboard && pad);
    EXPECT_TRUE(keyboard->hasTypingKeys());
    EXPECT_TRUE(InputCapabilities::has(keyboard->key, KEY_A));
    EXPECT_FALSE(pad->hasTypingKeys());
}

TEST(InputCapabilities, AnUnreadableOrGarbledDeviceIsNothing) {
    FakeSysfs sys;
    EXPECT_FALSE(InputCapabilities::read(sys.classInput() / "event7" / "device"));
    DeviceCaps garbled = test::kTouchpad;
    garbled.abs = "not hex";
    sys.add(3, garbled);
    EXPECT_FALSE(InputCapabilities::read(sys.classInput() / "event3" / "device"));
}

TEST(TouchpadFinder, FindsTouchpadsInEventNumberOrderAndNothingElse) {
    FakeSysfs sys;
    sys.add(0, test::kKeyboard);
    sys.add(10, test::kTouchpad);
    sys.add(2, test::kTouchpad);
    sys.add(3, test::kTouchscreen);
    sys.add(4, test::kKeyboardWithPad);
    sys.add(5, test::kMouse);
    const auto found = TouchpadFinder::find(sys.classInput(), "/dev/input");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].node, "/dev/input/event2");
    EXPECT_EQ(found[1].node, "/dev/input/event10");
    EXPECT_EQ(found[0].name, test::kTouchpad.name);
    EXPECT_TRUE(TouchpadFinder::find(sys.classInput() / "missing").empty());
}

// The device layer opens nodes only through its opener: recording it shows what it opened.
struct RecordingOpener {
    std::vector<std::string> opened;
    std::vector<int> flags;
    int error = EACCES;    ///< errno of a refused open
    bool openNull = false; ///< hand out /dev/null instead (not an event device)

    EvdevTouchpad::Opener opener() {
        return [this](const char* path, int f) {
            opened.emplace_back(path);
            flags.push_back(f);
            if (openNull) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            errno = error;
            return -1;
        };
    }
};

TEST(EvdevTouchpad, NeverOpensKeyboardsOrOtherDevices) {
    FakeSysfs sys;
    sys.add(0, test::kKeyboard);
    sys.add(1, test::kKeyboardWithPad);
    sys.add(2, test::kMouse);
    sys.add(3, test::kTouchpad);
    sys.add(4, test::kTouchscreen);
    RecordingOpener rec;
    EvdevTouchpad pad({sys.classInput(), "/dev/input", rec.opener()});
    EXPECT_EQ(pad.acquire(), PadAccess::notReadable);
    EXPECT_EQ(rec.opened, std::vector<std::string>{"/dev/input/event3"});
    ASSERT_EQ(rec.flags.size(), 1u);
    EXPECT_EQ(rec.flags[0] & O_ACCMODE, O_RDONLY);
    // Not inherited by programs this one starts: the grab must end with this process.
    EXPECT_TRUE(rec.flags[0] & O_CLOEXEC);
    EXPECT_TRUE(rec.flags[0] & O_NONBLOCK); // read from the main loop without blocking
    EXPECT_EQ(pad.fd(), -1);
}

TEST(EvdevTouchpad, WithoutATouchpadNothingIsOpenedAtAll) {
    FakeSysfs sys;
    sys.add(0, test::kKeyboard);
    sys.add(1, test::kMouse);
    RecordingOpener rec;
    EvdevTouchpad pad({sys.classInput(), "/dev/input", rec.opener()});
    EXPECT_EQ(pad.acquire(), PadAccess::noTouchpad);
    EXPECT_TRUE(rec.opened.empty());
}

TEST(EvdevTouchpad, AccessFailuresAreToldApart) {
    struct Case {
        int error;
        PadAccess expected;
    };
    const Case cases[] = {
        {EACCES, PadAccess::notReadable},
        {EPERM, PadAccess::notReadable},
        {ENOENT, PadAccess::noTouchpad}, // vanished between the look and the open
    };
    for (const auto& c : cases) {
        FakeSysfs sys;
        sys.add(6, test::kTouchpad);
        RecordingOpener rec;
        rec.error = c.error;
        EvdevTouchpad pad({sys.classInput(), "/dev/input", rec.opener()});
        EXPECT_EQ(pad.acquire(), c.expected) << c.error;
    }
}

TEST(EvdevTouchpad, ANodeThatIsNoEventDeviceIsClosedAgain) {
    FakeSysfs sys;
    sys.add(1, test::kTouchpad);
    sys.add(2, test::kTouchpad);
    RecordingOpener rec;
    rec.openNull = true;
    EvdevTouchpad pad({sys.classInput(), "/dev/input", rec.opener()});
    const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(before);
    EXPECT_EQ(pad.acquire(), PadAccess::noTouchpad);
    EXPECT_EQ(rec.opened.size(), 2u); // both candidates tried
    EXPECT_EQ(pad.fd(), -1);
    // Every descriptor it opened was closed: the next one gets the same number again.
    const int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(after, before);
    ::close(after);
    pad.release(); // nothing held: harmless
}

} // namespace
} // namespace padloom
