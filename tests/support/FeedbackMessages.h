#pragma once
// Builders for the messages DJ software sends back in controller mode, as our Mixxx mapping
// sends them: notes for states, control changes for values, 14-bit values in two parts.

#include "core/FeedbackMap.h"
#include "core/MidiEvent.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace padloom::test {

inline MidiEvent midiEvent(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    return MidiEvent{3, {status, d1, d2}};
}

/// A state note on deck `deck`'s channel.
inline MidiEvent stateNote(int deck, std::uint8_t note, bool on) {
    return midiEvent(static_cast<std::uint8_t>(0x90 | deck), note, on ? 127 : 0);
}

/// A 14-bit value (0…16383) as its two control changes.
inline std::vector<MidiEvent> fineValue(int channel, std::uint8_t number, int value) {
    const auto status = static_cast<std::uint8_t>(0xB0 | channel);
    const int v = std::clamp(value, 0, FeedbackMap::kFineMaximum);
    return {midiEvent(status, number, static_cast<std::uint8_t>(v >> 7)),
            midiEvent(status, static_cast<std::uint8_t>(number + FeedbackMap::kFineOffset),
                      static_cast<std::uint8_t>(v & 0x7F))};
}

/// A play position as a fraction of the track.
inline std::vector<MidiEvent> positionValue(int deck, double fraction) {
    return fineValue(deck, FeedbackMap::kPositionCC,
                     static_cast<int>(std::lround(fraction * FeedbackMap::kFineMaximum)));
}

} // namespace padloom::test
