#pragma once
// A temporary /sys/class/input with made-up devices, as the kernel describes them.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace padloom::test {

/// Capability texts of one device, as sysfs prints them on a 64-bit kernel.
struct DeviceCaps {
    std::string name;
    std::string ev;
    std::string key;
    std::string abs;
    std::string properties;
    unsigned bus = 0x11; ///< BUS_I8042, a laptop's own PS/2 port
    unsigned vendor = 0;
    unsigned product = 0;
    std::string ff = {}; ///< force-feedback bits; empty prints as "0", as for most devices
};

// A laptop keyboard (AT translated set 2): typing keys, LEDs, repeat.
inline const DeviceCaps kKeyboard{"AT Translated Set 2 keyboard", "120013",
                                  "402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe",
                                  "0", "0"};
// A touchpad: BTN_LEFT, finger tools, BTN_TOUCH; X/Y, pressure, tool width, MT slots,
// positions, tool type, tracking id, MT pressure; INPUT_PROP_POINTER | INPUT_PROP_BUTTONPAD.
inline const DeviceCaps kTouchpad{"SYNA8004:00 06CB:CD8B Touchpad", "1b", "e520 10000 0 0 0 0",
                                  "6e0800011000003", "5"};
// A touch screen: the same multi-touch axes but INPUT_PROP_DIRECT, BTN_TOUCH only.
inline const DeviceCaps kTouchscreen{"ELAN Touchscreen", "b", "420 0 0 0 0 0", "6e0800000000003",
                                     "2"};
// A pen tablet that also reports fingers.
inline const DeviceCaps kTablet{"Wacom Pen and multitouch", "1b", "ed21 10000 0 0 0 0",
                                "6e0800011000003", "1"};
// A keyboard whose firmware also declares multi-touch axes and a finger tool (a combined
// keyboard-touchpad device on one node): must never be opened.
inline const DeviceCaps kKeyboardWithPad{
    "Combo Keyboard Touchpad", "12001f",
    "e520 10000 3803078f800d001 feffffdfffefffff fffffffffffffffe", "6e0800011000003", "1"};
// A mouse: relative axes, buttons.
inline const DeviceCaps kMouse{"USB Optical Mouse", "17", "1f0000 0 0 0 0", "0", "0"};

class FakeSysfs {
  public:
    FakeSysfs() {
        root_ = std::filesystem::temp_directory_path() /
                ("padloom-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(root_ / "class" / "input");
    }
    ~FakeSysfs() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    /// Adds eventN (and its inputM parent, as the kernel does) describing `caps`.
    void add(int n, const DeviceCaps& caps) {
        const auto device = classInput() / ("event" + std::to_string(n)) / "device";
        std::filesystem::create_directories(device / "capabilities");
        write(device / "name", caps.name + "\n");
        write(device / "capabilities" / "ev", caps.ev + "\n");
        write(device / "capabilities" / "key", caps.key + "\n");
        write(device / "capabilities" / "abs", caps.abs + "\n");
        write(device / "capabilities" / "ff", (caps.ff.empty() ? "0" : caps.ff) + "\n");
        write(device / "properties", caps.properties + "\n");
        std::filesystem::create_directories(device / "id");
        write(device / "id" / "bustype", hex(caps.bus));
        write(device / "id" / "vendor", hex(caps.vendor));
        write(device / "id" / "product", hex(caps.product));
        std::filesystem::create_directories(classInput() / ("input" + std::to_string(n + 100)));
    }
    /// Removes eventN again (the device was unplugged).
    void remove(int n) {
        std::filesystem::remove_all(classInput() / ("event" + std::to_string(n)));
    }
    std::filesystem::path classInput() const { return root_ / "class" / "input"; }

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    static std::string hex(unsigned v) {
        char text[16];
        std::snprintf(text, sizeof text, "%04x\n", v);
        return text;
    }
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p) << text;
    }
    std::filesystem::path root_;
};

} // namespace padloom::test
