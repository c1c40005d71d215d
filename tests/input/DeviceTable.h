#pragma once
// Input devices as their kernel drivers register them: names, buses, axis ranges and
// resolutions, slot counts and properties, written down from the drivers (synaptics,
// alps, bcm5974, hid-magicmouse, hid-multitouch, atmel_mxt_ts, wacom, hid-haptic) and from
// libinput's descriptions of test devices. Ranges are those of one typical model of each kind.

#include "FakeEvdev.h"

#include <linux/input.h>

#include <vector>

namespace padloom::test {

/// How a driver fills the slots from what the hardware reports.
enum class SlotFilling {
    perFinger,     ///< one slot per finger while slots last (hid-multitouch, bcm5974, …)
    twoOfMany,     ///< two positions for any number of fingers; the second follows the
                   ///< newest finger, so the kernel hands that slot over (Synaptics PS/2)
    boundingBox,   ///< semi-multi-touch: with two fingers the slots are the box's corners
};

struct TableDevice {
    DeviceDescription description;
    SlotFilling filling = SlotFilling::perFinger;
    bool touchpad = true; ///< pad mode should take it
};

inline std::vector<unsigned> fingerTools(int upTo) {
    std::vector<unsigned> keys{BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP};
    if (upTo >= 4) keys.push_back(BTN_TOOL_QUADTAP);
    if (upTo >= 5) keys.push_back(BTN_TOOL_QUINTTAP);
    return keys;
}

inline std::vector<unsigned> plus(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Two position axes (pointer emulation and multi-touch), slots and tracking ids.
inline std::vector<AbsAxis> positions(int xMin, int xMax, int yMin, int yMax, int resolution,
                                      int slots) {
    return {
        {ABS_X, xMin, xMax, resolution},
        {ABS_Y, yMin, yMax, resolution},
        {ABS_MT_SLOT, 0, slots - 1, 0},
        {ABS_MT_POSITION_X, xMin, xMax, resolution},
        {ABS_MT_POSITION_Y, yMin, yMax, resolution},
        {ABS_MT_TRACKING_ID, 0, 65535, 0},
    };
}

inline std::vector<AbsAxis> with(std::vector<AbsAxis> a, const std::vector<AbsAxis>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const std::vector<TableDevice>& deviceTable() {
    static const std::vector<TableDevice> table = {
        // Synaptics PS/2 clickpad of a ThinkPad: two slots, finger counts up to five.
        {{"SynPS/2 Synaptics TouchPad", BUS_I8042, 0x0002, 0x0007,
          plus({BTN_LEFT}, fingerTools(5)), {},
          with(positions(1024, 5112, 2024, 4832, 42, 2),
               {{ABS_PRESSURE, 0, 255, 0}, {ABS_TOOL_WIDTH, 0, 15, 0}, {ABS_MT_PRESSURE, 0, 255, 0}}),
          {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
          {{"ID_INPUT_TOUCHPAD", "1"}, {"ID_INPUT_TOUCHPAD_INTEGRATION", "internal"}}},
         SlotFilling::twoOfMany},
        // ALPS semi-multi-touch pad: two slots that bound the fingers, no resolution.
        {{"AlpsPS/2 ALPS GlidePoint", BUS_I8042, 0x0002, 0x0008,
          plus({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, fingerTools(4)), {},
          with(positions(0, 2000, 0, 1400, 0, 2), {{ABS_PRESSURE, 0, 127, 0}}),
          {INPUT_PROP_POINTER, INPUT_PROP_SEMI_MT},
          {{"ID_INPUT_TOUCHPAD", "1"}, {"ID_INPUT_TOUCHPAD_INTEGRATION", "internal"}}},
         SlotFilling::boundingBox},
        // A MacBook's pad on bcm5974: 16 slots, sizes and orientation, no resolution (udev's
        // hardware database supplies the size).
        {{"bcm5974", BUS_USB, 0x05ac, 0x0259, plus({BTN_LEFT}, fingerTools(5)), {},
          with(positions(-4828, 5345, -203, 6803, 0, 16),
               {{ABS_PRESSURE, 0, 256, 0},
                {ABS_MT_TOUCH_MAJOR, 0, 2048, 0},
                {ABS_MT_TOUCH_MINOR, 0, 2048, 0},
                {ABS_MT_WIDTH_MAJOR, 0, 2048, 0},
                {ABS_MT_WIDTH_MINOR, 0, 2048, 0},
                {ABS_MT_ORIENTATION, -16384, 16384, 0}}),
          {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
          {{"ID_INPUT_TOUCHPAD", "1"},
           {"ID_INPUT_TOUCHPAD_INTEGRATION", "internal"},
           {"ID_INPUT_WIDTH_MM", "104"},
           {"ID_INPUT_HEIGHT_MM", "75"}}}},
        // Magic Trackpad 2 over Bluetooth (hid-magicmouse): 16 slots, size and pressure.
        {{"Apple Inc. Magic Trackpad 2", BUS_BLUETOOTH, 0x004c, 0x0265,
          plus({BTN_LEFT}, fingerTools(5)), {},
          with(positions(-3678, 3934, -2478, 2587, 46, 16),
               {{ABS_MT_TOUCH_MAJOR, 0, 1020, 0},
                {ABS_MT_TOUCH_MINOR, 0, 1020, 0},
                {ABS_MT_ORIENTATION, -31, 32, 0},
                {ABS_MT_PRESSURE, 0, 253, 0}}),
          {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
          {{"ID_INPUT_TOUCHPAD", "1"}, {"ID_INPUT_TOUCHPAD_INTEGRATION", "external"}}}},
        // A Precision Touchpad on I2C (hid-multitouch): 5 slots, palms by tool type.
        {{"SYNA8004:00 06CB:CD8B Touchpad", BUS_I2C, 0x06cb, 0xcd8b,
          plus({BTN_LEFT}, fingerTools(5)), {},
          with(positions(0, 1228, 0, 928, 12, 5), {{ABS_MT_TOOL_TYPE, 0, 2, 0}}),
          {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
          {{"ID_INPUT_TOUCHPAD", "1"}, {"ID_INPUT_TOUCHPAD_INTEGRATION", "internal"}}}},
        // Atmel maXTouch pad of a Chromebook: 10 slots, contacts in range hover.
        {{"Atmel maXTouch Touchpad", BUS_I2C, 0x0000, 0x0000, plus({BTN_LEFT}, fingerTools(5)),
          {},
          with(positions(0, 2960, 0, 1736, 10, 10),
               {{ABS_PRESSURE, 0, 255, 0},
                {ABS_MT_TOUCH_MAJOR, 0, 255, 0},
                {ABS_MT_ORIENTATION, 0, 255, 0},
                {ABS_MT_PRESSURE, 0, 255, 0},
                {ABS_MT_DISTANCE, 0, 1, 0}}),
          {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
          {{"ID_INPUT_TOUCHPAD", "1"}, {"ID_INPUT_TOUCHPAD_INTEGRATION", "internal"}}}},
        // A pressure pad with a simple haptic controller (hid-multitouch with hid-haptic,
        // Linux 6.18): five slots, force in grams on ABS_MT_PRESSURE, the haptic-touchpad
        // property beside the button-pad one, EV_FF with the haptic effect type, a table of
        // FF_MAX_EFFECTS effects, and the click, press and release waveforms in its list.
        {{"I2C Haptic Touchpad", BUS_I2C, 0x0000, 0x0000,
          plus({BTN_LEFT}, fingerTools(5)), {},
          with(positions(0, 3200, 0, 2000, 30, 5),
               {{ABS_MT_TOOL_TYPE, 0, 2, 0}, {ABS_MT_PRESSURE, 0, 1000, 2}}),
          {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD, HapticAbi::kHapticTouchpadProperty},
          {{"ID_INPUT_TOUCHPAD", "1"}, {"ID_INPUT_TOUCHPAD_INTEGRATION", "internal"}},
          {HapticAbi::kHapticEffect},
          FF_MAX_EFFECTS,
          {HapticAbi::Waveform::click, HapticAbi::Waveform::press,
           HapticAbi::Waveform::release}}},
        // The finger node of a Wacom Intuos5 tablet: a touchpad to udev, taken last.
        {{"Wacom Intuos5 touch M Finger", BUS_USB, 0x056a, 0x0027, fingerTools(4), {},
          with(positions(0, 4096, 0, 4096, 26, 16),
               {{ABS_MT_TOUCH_MAJOR, 0, 4096, 0}, {ABS_MT_WIDTH_MAJOR, 0, 4096, 0}}),
          {INPUT_PROP_POINTER},
          {{"ID_INPUT_TOUCHPAD", "1"}}}},
        // Refused: a touch screen (direct), a pen tablet, a keyboard.
        {{"ELAN Touchscreen", BUS_USB, 0x04f3, 0x2494, {BTN_TOUCH}, {},
          with(positions(0, 9600, 0, 5400, 40, 10), {{ABS_MT_PRESSURE, 0, 255, 0}}),
          {INPUT_PROP_DIRECT},
          {{"ID_INPUT_TOUCHSCREEN", "1"}}},
         SlotFilling::perFinger, false},
        {{"Wacom Intuos5 touch M Pen", BUS_USB, 0x056a, 0x0027,
          {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOOL_MOUSE, BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2},
          {},
          {{ABS_X, 0, 44704, 200},
           {ABS_Y, 0, 27940, 200},
           {ABS_PRESSURE, 0, 2047, 0},
           {ABS_DISTANCE, 0, 63, 0},
           {ABS_TILT_X, -64, 63, 57},
           {ABS_TILT_Y, -64, 63, 57}},
          {INPUT_PROP_POINTER},
          {{"ID_INPUT_TABLET", "1"}}},
         SlotFilling::perFinger, false},
        {{"AT Translated Set 2 keyboard", BUS_I8042, 0x0001, 0x0001,
          {KEY_ESC, KEY_1, KEY_2, KEY_Q, KEY_W, KEY_A, KEY_S, KEY_SPACE, KEY_ENTER, KEY_LEFTSHIFT},
          {},
          {},
          {},
          {{"ID_INPUT_KEYBOARD", "1"}}},
         SlotFilling::perFinger, false},
    };
    return table;
}

} // namespace padloom::test
