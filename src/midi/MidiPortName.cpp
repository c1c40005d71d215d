#include "midi/MidiPortName.h"

#include <cctype>

namespace padloom::midi {

namespace {

// ALSA names end in " <client id>:<port id>"; drop that address so only names remain.
std::string_view withoutAlsaAddress(std::string_view s) {
    const auto space = s.rfind(' ');
    if (space == std::string_view::npos) return s;
    const auto address = s.substr(space + 1);
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return s;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i != colon && !std::isdigit(static_cast<unsigned char>(address[i]))) return s;
    }
    return s.substr(0, space);
}

} // namespace

MidiPortName MidiPortName::parse(std::string_view listed) {
    const auto name = withoutAlsaAddress(listed);
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return {{}, std::string(name)};
    return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

bool isThroughBus(std::string_view listed) {
    return MidiPortName::parse(listed).client.find(kThroughClient) != std::string::npos;
}

bool isPadloomSource(std::string_view listed) {
    return MidiPortName::parse(listed).port == kPortName;
}

} // namespace padloom::midi
