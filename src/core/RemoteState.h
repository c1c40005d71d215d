#pragma once

#include <array>
#include <cstdint>

namespace padloom {

/// One deck as the DJ software reports it back in controller mode. Only feedback writes it;
/// the local deck of the same number stays silent and untouched. main thread only
struct RemoteDeck {
    bool answered = false; ///< some feedback for this deck has arrived
    bool playing = false;
    bool cueLit = false;
    bool sync = false;
    bool loopOn = false;
    bool loaded = false;
    double loopBeats = 4.0;
    double tempoOffset = 0;  ///< playing speed minus one (0.08 = +8 %)
    double position = 0;     ///< fraction of the track played, 0…1
    double duration = 0;     ///< seconds
    double beatPhase = 0;    ///< fraction of the current beat passed, 0…1
    double bpm = 0;          ///< the playing tempo; 0 when the software has none
    float level = 0;         ///< the channel meter, 0…1

    /// Seconds into the track.
    double seconds() const { return position * duration; }
    bool operator==(const RemoteDeck&) const = default;
};

/// What the DJ software has fed back: both decks, the master meter and the counts of what
/// came in. main thread only
struct RemoteState {
    std::array<RemoteDeck, 2> decks{};
    bool masterAnswered = false;
    float masterL = 0, masterR = 0;
    std::uint64_t accepted = 0; ///< messages that changed or confirmed a value
    std::uint64_t ignored = 0;  ///< malformed, truncated or unknown messages
    double lastMessage = 0;     ///< model time of the last accepted message, seconds

    /// Some feedback has arrived since the program started.
    bool answered() const { return masterAnswered || decks[0].answered || decks[1].answered; }
};

} // namespace padloom
