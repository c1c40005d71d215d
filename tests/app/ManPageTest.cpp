// The manual page against the program: every audio output that PADLOOM_AUDIO_API can force
// is named where the page describes that variable.
#include "output/AudioEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace padloom {
namespace {

// The line after the variable's name: the values it takes.
std::string manPageValuesOf(const std::string& variable) {
    std::ifstream page(std::string(PADLOOM_SOURCE_DIR) + "/resources/man/padloom.1.in");
    for (std::string line; std::getline(page, line);) {
        if (line == ".B " + variable) {
            std::string values;
            std::getline(page, values);
            return values;
        }
    }
    return {};
}

TEST(ManPageTest, EveryForcedAudioOutputIsNamed) {
    using Api = AudioEngine::Api;
    const struct {
        const char* name;
        Api api;
    } outputs[] = {{"pipewire", Api::pipewire}, {"jack", Api::jack}, {"pulse", Api::pulse}, {"alsa", Api::alsa}};
    const std::string values = manPageValuesOf("PADLOOM_AUDIO_API");
    ASSERT_FALSE(values.empty());
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        ::setenv("PADLOOM_AUDIO_API", o.name, 1);
        EXPECT_EQ(AudioEngine::Options::fromEnvironment().api, o.api);
        EXPECT_NE((" " + values + " ").find(" " + std::string(o.name) + " "), std::string::npos) << values;
    }
    ::unsetenv("PADLOOM_AUDIO_API");
}

} // namespace
} // namespace padloom
