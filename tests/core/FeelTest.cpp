#include "core/Feel.h"
#include "support/InMemorySettingsStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace padloom {
namespace {

Feel taught() {
    Feel f;
    f.twistGain = 2.25;
    f.dialGain = 0.7;
    f.faderTravel = 0.3;
    f.crossTravel = 0.45;
    f.landingSlop = 0.011;
    return f;
}

TEST(FeelTest, DefaultsMatchTheUncalibratedFeel) {
    const Feel f;
    EXPECT_EQ(f.twistGain, 1.5);
    EXPECT_EQ(f.dialGain, 1.0);
    EXPECT_FALSE(f.faderTravel);
    EXPECT_FALSE(f.crossTravel);
    EXPECT_EQ(f.landingSlop, 0.004);
}

TEST(FeelTest, EqualityComparesEveryFieldIncludingWhetherTravelsAreSet) {
    Feel a;
    Feel b;
    EXPECT_EQ(a, b);
    b.crossTravel = 0.4;
    EXPECT_NE(a, b);
    a.crossTravel = 0.4;
    EXPECT_EQ(a, b);
    a.landingSlop = 0.005;
    EXPECT_NE(a, b);
}

TEST(FeelTest, DecodesValidObjects) {
    struct Case {
        const char* what;
        const char* json;
        Feel expected;
    };
    Feel noFader = taught();
    noFader.faderTravel.reset();
    Feel neither = taught();
    neither.faderTravel.reset();
    neither.crossTravel.reset();
    Feel integers;
    integers.twistGain = 2;
    integers.dialGain = 1;
    integers.landingSlop = 0;
    integers.faderTravel = 1;

    const Case cases[] = {
        {"all five",
         R"({"twistGain":2.25,"dialGain":0.7,"faderTravel":0.3,"crossTravel":0.45,"landingSlop":0.011})",
         taught()},
        {"other key order",
         R"({"landingSlop":0.011,"crossTravel":0.45,"faderTravel":0.3,"dialGain":0.7,"twistGain":2.25})",
         taught()},
        {"faderTravel missing",
         R"({"twistGain":2.25,"dialGain":0.7,"crossTravel":0.45,"landingSlop":0.011})", noFader},
        {"faderTravel null",
         R"({"twistGain":2.25,"dialGain":0.7,"faderTravel":null,"crossTravel":0.45,"landingSlop":0.011})",
         noFader},
        {"both travels missing", R"({"twistGain":2.25,"dialGain":0.7,"landingSlop":0.011})",
         neither},
        {"integers and exponents",
         R"({"twistGain":2,"dialGain":1e0,"faderTravel":1,"landingSlop":0})", integers},
        {"unknown keys ignored, whitespace around",
         " \n{\"twistGain\":2.25,\"dialGain\":0.7,\"faderTravel\":0.3,\"crossTravel\":0.45,"
         "\"landingSlop\":0.011,\"extra\":[1,2]}\t",
         taught()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = Feel::decode(c.json);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.expected);
    }
}

TEST(FeelTest, StoredValuesAreUsedWithoutClamping) {
    const auto decoded =
        Feel::decode(R"({"twistGain":-7,"dialGain":1e300,"faderTravel":0,"landingSlop":5})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->twistGain, -7);
    EXPECT_EQ(decoded->dialGain, 1e300);
    EXPECT_EQ(decoded->faderTravel, 0.0);
    EXPECT_EQ(decoded->landingSlop, 5);
}

TEST(FeelTest, RejectsAnythingButACompleteFeel) {
    struct Case {
        const char* what;
        std::string json;
    };
    const Case cases[] = {
        {"empty data", ""},
        {"whitespace only", "  \n"},
        {"landingSlop missing", R"({"twistGain":2.25,"dialGain":0.7,"faderTravel":0.3})"},
        {"twistGain missing", R"({"dialGain":0.7,"landingSlop":0.011})"},
        {"dialGain missing", R"({"twistGain":2.25,"landingSlop":0.011})"},
        {"required key null", R"({"twistGain":null,"dialGain":0.7,"landingSlop":0.011})"},
        {"number as string", R"({"twistGain":"2.25","dialGain":0.7,"landingSlop":0.011})"},
        {"boolean", R"({"twistGain":true,"dialGain":0.7,"landingSlop":0.011})"},
        {"optional key of wrong type",
         R"({"twistGain":2.25,"dialGain":0.7,"faderTravel":"0.3","landingSlop":0.011})"},
        {"optional key as object",
         R"({"twistGain":2.25,"dialGain":0.7,"crossTravel":{},"landingSlop":0.011})"},
        {"nested number", R"({"twistGain":[2.25],"dialGain":0.7,"landingSlop":0.011})"},
        {"array at top", R"([2.25,0.7,0.011])"},
        {"number at top", "1.5"},
        {"null at top", "null"},
        {"truncated", R"({"twistGain":2.25,"dialGain":0.7,"landingSlop":0.0)"},
        {"trailing garbage", R"({"twistGain":2.25,"dialGain":0.7,"landingSlop":0.011}x)"},
        {"two objects", R"({"twistGain":1,"dialGain":1,"landingSlop":1}{})"},
        {"NaN literal", R"({"twistGain":NaN,"dialGain":0.7,"landingSlop":0.011})"},
        {"Infinity literal", R"({"twistGain":Infinity,"dialGain":0.7,"landingSlop":0.011})"},
        {"overflowing number", R"({"twistGain":1e400,"dialGain":0.7,"landingSlop":0.011})"},
        {"overflowing optional",
         R"({"twistGain":1,"dialGain":1,"crossTravel":-1e999,"landingSlop":0.011})"},
        {"single quotes", "{'twistGain':1,'dialGain':1,'landingSlop':1}"},
        {"embedded NUL",
         std::string("{\"twistGain\":1,") + '\0' + "\"dialGain\":1,\"landingSlop\":1}"},
        {"invalid UTF-8 key", "{\"twistGain\":1,\"dialGain\":1,\"landingSlop\":1,\"\xff\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Feel::decode(c.json).has_value());
    }
}

TEST(FeelTest, EncodingWritesOnlyTheTravelsThatAreSet) {
    const auto threeKeys = nlohmann::json::parse(*Feel{}.encode());
    ASSERT_TRUE(threeKeys.is_object());
    EXPECT_EQ(threeKeys.size(), 3u);
    EXPECT_EQ(threeKeys.at("twistGain"), 1.5);
    EXPECT_EQ(threeKeys.at("dialGain"), 1.0);
    EXPECT_EQ(threeKeys.at("landingSlop"), 0.004);

    Feel fader;
    fader.faderTravel = 0.25;
    const auto fourKeys = nlohmann::json::parse(*fader.encode());
    EXPECT_EQ(fourKeys.size(), 4u);
    EXPECT_EQ(fourKeys.at("faderTravel"), 0.25);
    EXPECT_FALSE(fourKeys.contains("crossTravel"));

    const auto fiveKeys = nlohmann::json::parse(*taught().encode());
    EXPECT_EQ(fiveKeys.size(), 5u);
    EXPECT_EQ(fiveKeys.at("crossTravel"), 0.45);
}

TEST(FeelTest, EncodeThenDecodeIsExact) {
    Feel awkward = taught();
    awkward.twistGain = 0.1 + 0.2; // not a short decimal
    awkward.dialGain = std::nextafter(1.0, 2.0);
    awkward.landingSlop = 5e-324; // smallest subnormal
    awkward.crossTravel.reset();
    for (const Feel& f : {Feel{}, taught(), awkward}) {
        const auto text = f.encode();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(Feel::decode(*text), f);
    }
}

TEST(FeelTest, NonFiniteValuesCannotBeEncoded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Feel a;
    a.twistGain = nan;
    Feel b;
    b.crossTravel = inf;
    Feel c;
    c.landingSlop = -inf;
    for (const Feel& f : {a, b, c})
        EXPECT_FALSE(f.encode().has_value());
}

TEST(FeelTest, LoadWithoutAStoredFeelGivesTheDefaults) {
    InMemorySettingsStore store;
    EXPECT_EQ(Feel::load(store), Feel{});
}

TEST(FeelTest, SaveThenLoadRoundTripsThroughTheStore) {
    InMemorySettingsStore store;
    taught().save(store);
    ASSERT_TRUE(store.entries.count("Padloom.feel"));
    EXPECT_EQ(Feel::load(store), taught());

    // Saving again replaces the entry: a later feel without travels loads without them.
    Feel later;
    later.twistGain = 3;
    later.save(store);
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_EQ(Feel::load(store), later);
}

TEST(FeelTest, UnreadableStoredFeelLoadsAllDefaultsAndKeepsTheStoredText) {
    InMemorySettingsStore store;
    for (const char* stored : {
             R"({"twistGain":2.25,"dialGain":0.7,"faderTravel":0.3})", // landingSlop missing
             R"({"twistGain":2.25,"dialGain":"x","landingSlop":0.02})",
             R"({"twistGain":2,"dialGain":1,"faderTravel":0,"landingSlop":0.004})", // out of limits
             "not json at all",
             "",
         }) {
        SCOPED_TRACE(stored);
        store.entries["Padloom.feel"] = stored;
        Feel::Found found = Feel::Found::feel;
        EXPECT_EQ(Feel::load(store, &found), Feel{});
        EXPECT_EQ(found, Feel::Found::unreadable);
        EXPECT_EQ(store.entries["Padloom.feel"], stored);
    }
    EXPECT_EQ(store.writes, 0);
}

TEST(FeelTest, LoadSaysWhatItFound) {
    InMemorySettingsStore store;
    Feel::Found found = Feel::Found::unreadable;
    Feel::load(store, &found);
    EXPECT_EQ(found, Feel::Found::nothing);
    taught().save(store);
    EXPECT_EQ(Feel::load(store, &found), taught());
    EXPECT_EQ(found, Feel::Found::feel);
}

TEST(FeelTest, FailedSaveKeepsTheStoredFeel) {
    InMemorySettingsStore store;
    taught().save(store);
    const int writes = store.writes;
    Feel broken;
    broken.dialGain = std::numeric_limits<double>::quiet_NaN();
    broken.save(store);
    EXPECT_EQ(store.writes, writes);
    EXPECT_EQ(Feel::load(store), taught());
}

// Only a feel that Teach could have made is loaded; anything else (a zero travel would divide
// by zero in the router) falls back to all five defaults. The limits themselves load as stored.
TEST(FeelTest, StoredValuesOutsideTeachsLimitsLoadTheDefaults) {
    struct Case {
        const char* json;
        bool kept;
    };
    const Case cases[] = {
        {R"({"twistGain":2,"dialGain":1,"faderTravel":0,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":1,"crossTravel":0,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":1,"faderTravel":-0.2,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":1,"faderTravel":0.61,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":1,"crossTravel":0.81,"landingSlop":0.004})", false},
        {R"({"twistGain":0.79,"dialGain":1,"landingSlop":0.004})", false},
        {R"({"twistGain":4.01,"dialGain":1,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":0.29,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":3.5,"landingSlop":0.004})", false},
        {R"({"twistGain":2,"dialGain":1,"landingSlop":0})", false},
        {R"({"twistGain":2,"dialGain":1,"landingSlop":0.021})", false},
        {R"({"twistGain":0.8,"dialGain":0.3,"faderTravel":0.06,"crossTravel":0.06,"landingSlop":0.002})", true},
        {R"({"twistGain":4,"dialGain":3,"faderTravel":0.6,"crossTravel":0.8,"landingSlop":0.02})", true},
        {R"({"twistGain":2,"dialGain":1,"faderTravel":null,"landingSlop":0.01})", true},
    };
    InMemorySettingsStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        store.entries["Padloom.feel"] = c.json;
        const Feel loaded = Feel::load(store);
        if (c.kept) {
            EXPECT_EQ(loaded, *Feel::decode(c.json));
            EXPECT_NE(loaded, Feel{});
        } else {
            EXPECT_EQ(loaded, Feel{});
        }
    }
}

TEST(FeelTest, SaveSaysWhetherTheStoreKeptIt) {
    InMemorySettingsStore store;
    EXPECT_TRUE(taught().save(store));
    store.refuseWrites = true;
    Feel later;
    later.twistGain = 3;
    EXPECT_FALSE(later.save(store));
    EXPECT_EQ(Feel::load(store), taught());
    Feel broken;
    broken.dialGain = std::numeric_limits<double>::quiet_NaN();
    store.refuseWrites = false;
    EXPECT_FALSE(broken.save(store));
}

} // namespace
} // namespace padloom
