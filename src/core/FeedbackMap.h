#pragma once

#include "core/MidiEvent.h"
#include "core/RemoteState.h"

#include <array>
#include <cstdint>

namespace padloom {

/// What the DJ software sends back in controller mode: the mirror of `ControllerMap`, on
/// the same channels (deck 1 on channel 1, deck 2 on channel 2, the master on channel 3).
/// States are notes (velocity above 0 on, 0 or a note-off off) on the numbers of the
/// buttons that switch them; values are control changes, 14-bit ones as a most significant
/// part on the number followed by the least significant part on the number + 32.
namespace FeedbackMap {

constexpr std::uint8_t kPlayNote = 11;   ///< play indicator
constexpr std::uint8_t kCueNote = 12;    ///< cue indicator
constexpr std::uint8_t kSyncNote = 88;   ///< sync lock on
constexpr std::uint8_t kLoopNote = 20;   ///< a loop is playing
constexpr std::uint8_t kLoadedNote = 70; ///< a track is on the deck

constexpr std::uint8_t kTempoCC = 21;     ///< 14-bit: speed − 1, −1…1 over 0…16383
constexpr std::uint8_t kLoopLengthCC = 22; ///< 14-bit: loop length in 1/32 beats
constexpr std::uint8_t kPositionCC = 23;  ///< 14-bit: fraction of the track played
constexpr std::uint8_t kDurationCC = 24;  ///< 14-bit: track length in whole seconds
constexpr std::uint8_t kBeatPhaseCC = 25; ///< 7-bit: fraction of the beat passed
constexpr std::uint8_t kBpmCC = 26;       ///< 14-bit: playing tempo in 1/32 BPM
constexpr std::uint8_t kLevelCC = 27;     ///< 7-bit: channel meter; master left on channel 3
constexpr std::uint8_t kMasterRightCC = 28; ///< 7-bit: master meter right, channel 3
constexpr std::uint8_t kFineOffset = 32;  ///< a 14-bit value's least significant part
constexpr std::uint8_t kMasterChannel = 2;

constexpr int kFineMaximum = 16383;
constexpr double kLoopLengthSteps = 32; ///< per beat
constexpr double kBpmSteps = 32;        ///< per BPM

} // namespace FeedbackMap

/// Turns incoming messages into the remote state. Pure apart from the 14-bit halves it
/// holds until their second part comes. main thread only
class FeedbackDecoder {
public:
    enum class Result : std::uint8_t {
        applied, ///< a value or state of the remote state was set
        pending, ///< the first half of a 14-bit value, held for its second
        ignored, ///< malformed, truncated or not in the map; counted in `state.ignored`
    };
    /// Applies one event to `state`, stamping `time` on what it set.
    Result apply(const MidiEvent& event, RemoteState& state, double time);

private:
    static constexpr int kChannels = 3;
    static constexpr int kNumbers = 32; // the 14-bit values' first halves live on 0…31
    std::array<std::array<std::int16_t, kNumbers>, kChannels> firstHalf_ = blank();
    static std::array<std::array<std::int16_t, kNumbers>, kChannels> blank();
    bool note(RemoteDeck& deck, std::uint8_t number, bool on);
    bool value(RemoteState& state, int channel, std::uint8_t number, int v);
};

} // namespace padloom
