// The read-out and caption styles: digits of equal width, captions upper case and tracked.
#include "GuiApp.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

TEST(Readout, DigitsTakeEqualWidthSoChangingNumbersKeepTheirWidth) {
    test::ensureGuiApp();
    const auto style = Theme::readout(26, Theme::Weight::medium);
    const double ones = textWidth("11:11.1", style);
    EXPECT_DOUBLE_EQ(textWidth("00:00.0", style), ones);
    EXPECT_DOUBLE_EQ(textWidth("88:48.7", style), ones);
    // Plain text keeps the face's own proportional digits.
    const auto plain = Theme::text(26, Theme::Weight::medium);
    EXPECT_LT(textWidth("11:11.1", plain), textWidth("00:00.0", plain));
}

TEST(Readout, CaptionsAreUpperCaseAndTracked) {
    test::ensureGuiApp();
    EXPECT_DOUBLE_EQ(textWidth("Beat phase", Theme::caption(10)), textWidth("BEAT PHASE", Theme::caption(10)));
    EXPECT_DOUBLE_EQ(Theme::caption(11).tracking, 0.66);
    EXPECT_GT(textWidth("BEAT", Theme::caption(10)),
              textWidth("BEAT", {10, Theme::Weight::semibold, false, true, 0, true}));
}

} // namespace
} // namespace padloom
