#include "core/ControlID.h"

namespace padloom {

const char* ControlID::caseName() const {
    switch (kind) {
    case Kind::jog: return "jog";
    case Kind::play: return "play";
    case Kind::cue: return "cue";
    case Kind::sync: return "sync";
    case Kind::loop: return "loop";
    case Kind::tempo: return "tempo";
    case Kind::eqHigh: return "eqHigh";
    case Kind::eqMid: return "eqMid";
    case Kind::eqLow: return "eqLow";
    case Kind::filter: return "filter";
    case Kind::fader: return "fader";
    case Kind::crossfader: return "crossfader";
    case Kind::headphones: return "headphones";
    }
    return "";
}

std::string ControlID::shortName() const {
    const char* label = "";
    switch (kind) {
    case Kind::jog: label = "PLATTER"; break;
    case Kind::play: label = "PLAY"; break;
    case Kind::cue: label = "CUE"; break;
    case Kind::sync: label = "SYNC"; break;
    case Kind::loop: label = "LOOP"; break;
    case Kind::tempo: label = "TEMPO"; break;
    case Kind::eqHigh: label = "HI"; break;
    case Kind::eqMid: label = "MID"; break;
    case Kind::eqLow: label = "LOW"; break;
    case Kind::filter: label = "FILTER"; break;
    case Kind::fader: label = "VOLUME"; break;
    case Kind::crossfader: return "CROSSFADER";
    case Kind::headphones: label = "PHONES"; break;
    }
    return std::string(label) + " " + std::to_string(deck + 1);
}

std::string ControlID::text() const {
    if (!hasDeck()) return caseName();
    return std::string(caseName()) + "(" + std::to_string(deck) + ")";
}

} // namespace padloom
