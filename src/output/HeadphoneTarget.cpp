/*
 * Maps a headphone target to and from its text: "none", "split", or any other text taken as an
 * output name.
 */
#include "output/HeadphoneTarget.h"

namespace padloom {

HeadphoneTarget HeadphoneTarget::parse(const std::string& text) {
    // Empty text gives the default target, kind none with an empty name.
    if (text.empty() || text == "none") return {};
    if (text == "split") return {Kind::split, {}};
    return {Kind::output, text};
}

std::string HeadphoneTarget::text() const {
    switch (kind) {
    case Kind::none: return "none";
    case Kind::split: return "split";
    case Kind::output: return output;
    }
    return "none";
}

} // namespace padloom
