#pragma once

#include <string>

namespace padloom {

/// Where the headphone mix plays. Written as text on the command line and in the settings:
/// "none", "split", or the name of another output of the running server (a PipeWire node or
/// PulseAudio sink name such as "alsa_output.usb-…", or on JACK the input port that `cue_l`
/// feeds, `cue_r` feeding the next port of the same client, e.g. "system:playback_3").
struct HeadphoneTarget {
    enum class Kind { none, split, output };
    Kind kind = Kind::none;
    std::string output; ///< the server's name for it, for `output`

    /// Reads the text form; empty text is none.
    static HeadphoneTarget parse(const std::string& text);
    /// The text form, which `parse` reads back.
    std::string text() const;
    bool operator==(const HeadphoneTarget&) const = default;
};

} // namespace padloom
