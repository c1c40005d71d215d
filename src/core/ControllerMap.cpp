#include "core/ControllerMap.h"

namespace padloom::ControllerMap {

std::optional<std::uint8_t> buttonNote(ControlID id) {
    switch (id.kind) {
    case ControlID::Kind::play: return 11;
    case ControlID::Kind::cue: return 12;
    case ControlID::Kind::sync: return 88;
    case ControlID::Kind::loop: return 20;
    default: return std::nullopt;
    }
}

std::uint8_t extraNote(Extra kind) {
    switch (kind) {
    case Extra::halveLoop: return 18;
    case Extra::doubleLoop: return 19;
    case Extra::jumpBack: return 16;
    case Extra::jumpForward: return 17;
    case Extra::loadTrack: return 70;
    case Extra::keylock: return 26;
    case Extra::headphoneCue: return 84;
    }
    return 0;
}

std::optional<std::uint8_t> hotCueNote(int slot) {
    if (slot < 0 || slot >= 4) return std::nullopt;
    return static_cast<std::uint8_t>(60 + slot);
}

std::optional<std::uint8_t> hotCueClearNote(int slot) {
    if (slot < 0 || slot >= 4) return std::nullopt;
    return static_cast<std::uint8_t>(64 + slot);
}

std::optional<std::uint8_t> controlNumber(ControlID id) {
    switch (id.kind) {
    case ControlID::Kind::eqHigh: return 16;
    case ControlID::Kind::eqMid: return 17;
    case ControlID::Kind::eqLow: return 18;
    case ControlID::Kind::filter: return 19;
    case ControlID::Kind::fader: return 20;
    case ControlID::Kind::tempo: return 21;
    case ControlID::Kind::crossfader: return 8;
    default: return std::nullopt;
    }
}

} // namespace padloom::ControllerMap
