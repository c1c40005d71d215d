#pragma once

#include <string>

namespace padloom {

/// What a recording is written as: FLAC (the default) or WAV, 16 or 24 bits.
struct RecordingFormat {
    enum class Container { flac, wav };
    Container container = Container::flac;
    int bits = 24; ///< 16 or 24

    /// The file name's extension, without the dot.
    const char* extension() const { return container == Container::flac ? "flac" : "wav"; }
    /// As the menu names it, e.g. "FLAC, 24 bit".
    std::string label() const {
        return std::string(container == Container::flac ? "FLAC" : "WAV") + ", " +
               std::to_string(bits) + " bit";
    }
    bool operator==(const RecordingFormat&) const = default;
};

} // namespace padloom
