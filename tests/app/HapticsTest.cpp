// The haptic hook and the controls around it: V, the Touchpad menu's line about the pad.
#include "AppFixture.h"

#include "app/Haptics.h"
#include "app/TouchpadMenu.h"
#include "input/EvdevTouchpad.h"
#include "input/FakeSysfs.h"
#include "input/PadFakes.h"
#include "input/PadModeController.h"
#include "support/InMemorySettingsStore.h"

#include <QMainWindow>
#include <QMenu>

namespace padloom::test {
namespace {

// Holds a FakeDevice that is acquired and reports ready haptics. Haptics::hook routes the model's
// feedback to it, so each model->feel that gets through shows up in device.playedPatterns.
class HapticKeysTest : public AppWindowTest {
  protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        device.hapticState = PadHaptics::ready;
        ASSERT_EQ(device.acquire(), PadAccess::ready);
        model->onFeedback = Haptics::hook(device);
    }
    FakeDevice device;
};

TEST_F(HapticKeysTest, VSilencesEveryRequestAndVAgainLetsThemThrough) {
    model->feel(Feedback::grab);
    ASSERT_EQ(device.playedPatterns, std::vector<HapticPattern>{HapticPattern::generic});
    EXPECT_TRUE(press(Scan::v));
    EXPECT_FALSE(model->hapticsOn());
    // Every feedback kind is tried while haptics are off. Together with the teach lock-in below,
    // none of them may add to the single pattern played earlier.
    for (const Feedback kind : {Feedback::grab, Feedback::grip, Feedback::press,
                                Feedback::detent, Feedback::limit})
        model->feel(kind);
    model->startTeach();
    model->teach()->began(ControlID::filter(0));
    model->teach()->twist(3.14159, ControlID::filter(0));
    model->teach()->ended(ControlID::filter(0)); // a lock-in
    EXPECT_EQ(device.playedPatterns.size(), 1u);
    // Teaching is cancelled so that the final detent is felt outside teach mode.
    model->cancelTeach();
    EXPECT_TRUE(press(Scan::v));
    EXPECT_TRUE(model->hapticsOn());
    model->feel(Feedback::detent);
    EXPECT_EQ(device.playedPatterns,
              (std::vector<HapticPattern>{HapticPattern::generic, HapticPattern::alignment}));
}

TEST_F(HapticKeysTest, RequestsWhileNoPadIsHeldAreDropped) {
    // With the device released, requests are dropped even though the hook is still installed.
    device.release();
    model->feel(Feedback::press);
    EXPECT_TRUE(device.playedPatterns.empty());
    // A held pad without an actuator drops them too.
    ASSERT_EQ(device.acquire(), PadAccess::ready);
    device.hapticState = PadHaptics::none;
    model->feel(Feedback::press);
    EXPECT_TRUE(device.playedPatterns.empty());
}

// A touchpad with a haptic actuator as sysfs shows it: the SYNA8004 pad's capabilities plus
// EV_FF with the haptic effect type and the haptic-touchpad property.
DeviceCaps hapticCaps() {
    // Starts from the plain touchpad and replaces only its name, its event, force-feedback and
    // property masks, so the two pads differ only in haptics.
    DeviceCaps c = kTouchpad;
    c.name = "I2C Haptic Touchpad";
    c.ev = "20001b";
    c.ff = "8000 0";
    c.properties = "85";
    return c;
}

class TouchpadMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application must exist before QMainWindow is built. The model and the
        // PadModeController use fakes, so no real device is touched.
        ensureApp();
        model = AppModel::create();
        model->frame({1440, 900}, 1000);
        pad = std::make_unique<PadModeController>(*model, device, host, router);
        window = std::make_unique<QMainWindow>();
    }
    /// The menu over a machine with these touchpads.
    std::unique_ptr<TouchpadMenu> menuWith(const std::vector<DeviceCaps>& pads) {
        for (std::size_t i = 0; i < pads.size(); ++i)
            sys.add(static_cast<int>(i) + 3, pads[i]);
        touchpad = std::make_unique<EvdevTouchpad>(
            EvdevTouchpad::Options{sys.classInput(), "/dev/input", {}, nullptr, {}});
        // The last lambda reads the model's haptics switch. The menu picks up a change to it only
        // when refresh() is called, as the second test does.
        return std::make_unique<TouchpadMenu>(
            *window, *touchpad, settings, *pad, [] { return false; },
            [this] { return model->hapticsOn(); });
    }
    static std::string firstLine(const TouchpadMenu& menu) {
        // The haptics line is always the menu's first action, and the tests read it from there.
        return menu.menu()->actions().front()->text().toStdString();
    }

    std::shared_ptr<AppModel> model;
    FakeDevice device;
    FakeHost host;
    FakeRouter router;
    std::unique_ptr<PadModeController> pad;
    FakeSysfs sys;
    std::unique_ptr<EvdevTouchpad> touchpad;
    InMemorySettingsStore settings;
    std::unique_ptr<QMainWindow> window; // after the application exists
};

TEST_F(TouchpadMenuTest, SaysWhetherTheOneTouchpadCanClickBack) {
    const auto plain = menuWith({kTouchpad});
    EXPECT_TRUE(plain->menu()->menuAction()->isVisible());
    EXPECT_EQ(firstLine(*plain), "haptics: this touchpad can't");
    EXPECT_FALSE(plain->menu()->actions().front()->isEnabled());
    // With a single pad there is nothing to choose between, so the disabled haptics line is the
    // only action.
    EXPECT_EQ(plain->menu()->actions().size(), 1); // no choice to offer with one pad
}

TEST_F(TouchpadMenuTest, NamesTheStateOfAPadWithAnActuator) {
    const auto menu = menuWith({hapticCaps(), kTouchpad});
    EXPECT_EQ(firstLine(*menu), "haptics: on (taps under your fingers)");
    model->setHapticsOn(false);
    // Without refresh() the line would still read "on", because setHapticsOn does not update the
    // menu by itself.
    menu->refresh();
    EXPECT_EQ(firstLine(*menu), "haptics: off");
    // The list of touchpads follows, with Automatic first.
    std::vector<std::string> texts;
    for (QAction* a : menu->menu()->actions())
        if (!a->isSeparator()) texts.push_back(a->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"haptics: off", TouchpadMenu::kAutomatic,
                                               "I2C Haptic Touchpad",
                                               kTouchpad.name}));
}

TEST(TouchpadMenuLine, AHeldPadsStateComesBeforeWhatSysfsSays) {
    struct Case {
        PadHaptics held;
        bool nextHaptic;
        bool on;
        const char* line;
    };
    // A held pad's known state outranks sysfs. With "unknown", the nextHaptic flag decides the
    // line, while "refused" and "none" override it even when it is true. A "ready" pad reads "off"
    // when haptics are switched off.
    const Case cases[] = {
        {PadHaptics::unknown, false, true, "haptics: this touchpad can't"},
        {PadHaptics::unknown, true, true, "haptics: on (taps under your fingers)"},
        {PadHaptics::refused, true, true, "haptics: this touchpad refused them"},
        {PadHaptics::none, true, true, "haptics: this touchpad can't"},
        {PadHaptics::ready, false, false, "haptics: off"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TouchpadMenu::hapticsLine(c.held, c.nextHaptic, c.on), c.line);
}

} // namespace
} // namespace padloom::test
