// The top bar's elements keep clear of one another at every window size, and key hints name
// keys the way Linux keyboards label them.
#include "GuiApp.h"
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace padloom {
namespace {

bool overlap(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() &&
           b.minY() < a.maxY();
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX();
}

TEST(TopBar, NoTwoElementsOverlapFromTheSmallestWindowUp) {
    test::ensureGuiApp();
    const Size sizes[] = {{1120, 720},  {1180, 720},  {1240, 760},  {1283, 800},
                          {1284, 800},  {1366, 768},  {1440, 900},  {1472, 900},
                          {1680, 1050}, {1920, 1080}, {2560, 1440}, {2560, 1600}};
    for (const Size size : sizes) {
        for (const int pad : {0, 1, 2}) { // off, on, on with a pad that tracks 2 fingers
            for (const bool controller : {false, true}) {
                const auto model = AppModel::create();
                model->setPadMode(pad > 0);
                if (pad == 2) model->setPadFingerLimit(2);
                model->setControllerMode(controller);
                model->frame(size, 1000);
                const Renderer r(*model, model->layout(), 0);
                const auto items = r.topBarItems();
                const Rect pill = model->layout().padPill;
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                             (pad > 0 ? ", pad mode" : "") + (controller ? ", controller mode" : ""));
                ASSERT_GE(items.size(), 11u);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const auto& a = items[i];
                    EXPECT_GE(a.box.minX(), 0) << a.name;
                    EXPECT_LE(a.box.maxX(), size.width) << a.name;
                    if (a.inPadPill) {
                        EXPECT_TRUE(inside(a.box, pill)) << a.name;
                    }
                    for (std::size_t j = i + 1; j < items.size(); ++j) {
                        const auto& b = items[j];
                        // The pad pill holds its own elements; those only meet each other.
                        if ((a.name == "pad pill" && b.inPadPill) ||
                            (b.name == "pad pill" && a.inPadPill))
                            continue;
                        EXPECT_FALSE(overlap(a.box, b.box)) << a.name << " and " << b.name;
                    }
                }
            }
        }
    }
}

TEST(TopBar, LogoAndMeterUseTheWholeWidthUnderASystemTitleBar) {
    test::ensureGuiApp();
    const auto model = AppModel::create();
    model->frame({1472, 900}, 1000);
    const Renderer r(*model, model->layout(), 0);
    for (const auto& item : r.topBarItems()) {
        if (item.name == "logo mark") {
            EXPECT_EQ(item.box.midX(), 30);
        }
        if (item.name == "master meter") {
            EXPECT_EQ(item.box.maxX(), 1472 - 18);
        }
    }
}

TEST(KeyHints, NameTheHotKeyAsLinuxKeyboardsLabelIt) {
    bool listed = false;
    for (const auto& [keys, description] : Renderer::keyRows(AppModel::kDefaultHotKeyLabel)) {
        // No Mac modifier glyphs (U+2303 control, U+2325 option, U+2318 command).
        for (const char* glyph : {"\u2303", "\u2325", "\u2318"})
            EXPECT_EQ(keys.find(glyph), std::string::npos) << keys;
        if (description == "Take the trackpad from any app") {
            EXPECT_EQ(keys, "Ctrl+Alt+T");
            listed = true;
        }
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(Renderer::overlayHint(false, AppModel::kDefaultHotKeyLabel), "Ctrl+Alt+T takes the trackpad");
    EXPECT_EQ(Renderer::overlayHint(true, AppModel::kDefaultHotKeyLabel), "esc gives the pointer back");
    EXPECT_EQ(Renderer::overlayHint(false, ""), "Bind padloom --toggle-trackpad to a key");
}

} // namespace
} // namespace padloom
