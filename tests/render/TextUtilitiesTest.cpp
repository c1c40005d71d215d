// Track-time and beat labels, and fitting texts into a width with an ellipsis.
#include "GuiApp.h"
#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace padloom {
namespace {

using Theme::Weight;

TEST(TimeString, FormatsMinutesSecondsAndTruncatedTenths) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {83.47, "01:23.4"}, {0, "00:00.0"},     {3725, "62:05.0"}, {-3, "00:00.0"},
        {59.99, "00:59.9"}, {600.05, "10:00.0"}, {0.96, "00:00.9"}, {6000, "100:00.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeString(c.seconds), c.text) << c.seconds;
}

TEST(BeatsText, WholeBeatsAndFractions) {
    const struct {
        double beats;
        const char* text;
    } cases[] = {
        {0.5, "1/2"}, {0.25, "1/4"}, {0.125, "1/8"}, {1, "1"}, {32, "32"}, {4, "4"}, {1.5, "1"},
        {0.0625, "1/16"}, {0.3, "1/3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Renderer::beatsText(c.beats), c.text) << c.beats;
}

class Fit : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGuiApp();
        Renderer::clearFitCache();
    }
    static double width(const std::string& s, double size, Weight w) {
        return textWidth(s, Theme::text(size, w));
    }
};

TEST_F(Fit, TextThatFitsIsReturnedUnchangedAndCached) {
    const std::string text = "Night Drive";
    const double w = width(text, 15, Weight::semibold);
    EXPECT_EQ(Renderer::fit(text, 15, Weight::semibold, w + 1), text);
    EXPECT_EQ(Renderer::fitCacheSize(), 1u);
    EXPECT_EQ(Renderer::fit("", 12, Weight::regular, 0), "");
}

TEST_F(Fit, LongTextIsCutToTheLongestPrefixThatFitsWithAnEllipsis) {
    const std::string text = "A very long track title that cannot fit";
    const double maxWidth = 120;
    const std::string out = Renderer::fit(text, 15, Weight::semibold, maxWidth);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 3), "…");
    EXPECT_LE(width(out, 15, Weight::semibold), maxWidth);
    const std::string prefix = out.substr(0, out.size() - 3);
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << out;
    // One more character would not have fitted.
    const std::string longer = text.substr(0, prefix.size() + 1) + "…";
    EXPECT_GT(width(longer, 15, Weight::semibold), maxWidth);
}

TEST_F(Fit, SpacesBeforeTheEllipsisAreRemoved) {
    const std::string text = "Night Drive Extended";
    // Room for "Night Drive …" but not for "Night Drive E…": the stop falls on the space.
    const double maxWidth = width("Night Drive …", 15, Weight::semibold) + 0.01;
    ASSERT_LT(maxWidth, width("Night Drive E…", 15, Weight::semibold));
    EXPECT_EQ(Renderer::fit(text, 15, Weight::semibold, maxWidth), "Night Drive…");
}

TEST_F(Fit, SingleCharacterThatDoesNotFitKeepsItsCharacter) {
    EXPECT_EQ(Renderer::fit("W", 30, Weight::bold, 2), "W…");
}

TEST_F(Fit, CacheIgnoresTheWeightAndTheFractionOfTheWidth) {
    // A text that fits in the regular weight but not in bold at the same width.
    const std::string text = "Scratch Tool Breakbeat Mix";
    const double regular = width(text, 14, Weight::regular);
    ASSERT_GT(width(text, 14, Weight::bold), regular + 3);
    const double maxWidth = std::ceil(regular) + 0.2;
    EXPECT_EQ(Renderer::fit(text, 14, Weight::regular, maxWidth), text);
    // Same key: the bold call gets the cached regular answer without being measured.
    EXPECT_EQ(Renderer::fit(text, 14, Weight::bold, maxWidth + 0.5), text);
    // A different integer width is a different key and is measured in bold.
    EXPECT_NE(Renderer::fit(text, 14, Weight::bold, maxWidth + 1), text);
}

TEST_F(Fit, CacheIsEmptiedWhenItHoldsMoreThan200Entries) {
    for (int k = 0; k < 201; ++k) Renderer::fit("t" + std::to_string(k), 12, Weight::regular, 500);
    EXPECT_EQ(Renderer::fitCacheSize(), 201u);
    Renderer::fit("one more", 12, Weight::regular, 500);
    EXPECT_EQ(Renderer::fitCacheSize(), 1u);
    // A key already held is answered from the cache and stores nothing.
    for (int k = 0; k < 200; ++k) Renderer::fit("u" + std::to_string(k), 12, Weight::regular, 500);
    EXPECT_EQ(Renderer::fitCacheSize(), 201u);
    Renderer::fit("u7", 12, Weight::regular, 500.9);
    EXPECT_EQ(Renderer::fitCacheSize(), 201u);
}

} // namespace
} // namespace padloom
