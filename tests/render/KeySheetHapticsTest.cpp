// The key sheet's haptics row: whether the touchpad taken can click back, and whether V has
// haptics on.
#include "render/LayerVersions.h"
#include "render/Renderer.h"

#include "core/AppModel.h"

#include <gtest/gtest.h>

#include <string>

namespace padloom {
namespace {

std::string hapticsRow(PadHaptics state, bool on) {
    for (const auto& [keys, description] : Renderer::keyRows("Ctrl+Alt+T", state, on))
        if (keys == "V") return description;
    return "no V row";
}

TEST(KeySheetHaptics, TheVRowSaysWhatTheTouchpadCanDo) {
    struct Case {
        PadHaptics state;
        bool on;
        const char* row;
    };
    const Case cases[] = {
        {PadHaptics::unknown, true, "Taps under your fingers on or off"},
        {PadHaptics::none, true, "haptics: this touchpad can't"},
        {PadHaptics::refused, true, "haptics: this touchpad refused them"},
        {PadHaptics::ready, true, "haptics: on (taps under your fingers)"},
        {PadHaptics::ready, false, "haptics: off"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hapticsRow(c.state, c.on), c.row);
}

TEST(KeySheetHaptics, TheSheetIsDrawnAgainWhenTheStateChanges) {
    const auto model = AppModel::create();
    model->frame({1440, 900}, 1000);
    ViewState sheetShown;
    sheetShown.showKeys = true;
    const auto shown = LayerVersions::textVersion(*model, sheetShown);
    model->setHapticsOn(false);
    const auto off = LayerVersions::textVersion(*model, sheetShown);
    EXPECT_NE(off, shown);
    model->setPadHaptics(PadHaptics::none);
    EXPECT_NE(LayerVersions::textVersion(*model, sheetShown), off);
}

} // namespace
} // namespace padloom
