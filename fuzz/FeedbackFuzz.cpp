// Feeds arbitrary MIDI events to the decoder of the DJ software's feedback. Each event is
// four input bytes: its length (any, so truncated and overlong events occur) and its first
// three bytes. Whatever arrives, every value the surface shows stays in its range, each
// event is counted exactly as its verdict says, and decoding is deterministic.
#include "core/FeedbackMap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using padloom::FeedbackDecoder;
using padloom::MidiEvent;
using padloom::RemoteDeck;
using padloom::RemoteState;

bool within(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void checkDeck(const RemoteDeck& d) {
    check(within(d.position, 0, 1));
    check(within(d.tempoOffset, -1, 1));
    check(d.loopBeats > 0 && d.loopBeats <= 16383.0 / 32);
    check(within(d.duration, 0, 16383));
    check(within(d.beatPhase, 0, 1));
    check(within(d.bpm, 0, 16383.0 / 32));
    check(within(d.level, 0, 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<MidiEvent> events;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        // Mostly three-byte events, as the map uses, with the other lengths mixed in.
        const std::uint8_t length = data[i] < 0xC0 ? 3 : static_cast<std::uint8_t>(data[i] & 0x07);
        events.push_back(MidiEvent{length == 7 ? std::uint8_t{255} : length, {data[i + 1], data[i + 2], data[i + 3]}});
    }
    RemoteState state, twin;
    FeedbackDecoder decoder, twinDecoder;
    for (const MidiEvent& e : events) {
        const auto accepted = state.accepted, ignored = state.ignored;
        const auto verdict = decoder.apply(e, state, 1.0);
        twinDecoder.apply(e, twin, 1.0);
        switch (verdict) {
        case FeedbackDecoder::Result::applied:
            check(state.accepted == accepted + 1 && state.ignored == ignored);
            check(e.size == 3);
            break;
        case FeedbackDecoder::Result::ignored:
            check(state.accepted == accepted && state.ignored == ignored + 1);
            break;
        case FeedbackDecoder::Result::pending:
            // A first half may push out one that never got its second half.
            check(state.accepted == accepted && state.ignored - ignored <= 1);
            check(e.size == 3 && (e.bytes[0] & 0xF0) == 0xB0);
            break;
        }
        checkDeck(state.decks[0]);
        checkDeck(state.decks[1]);
        check(within(state.masterL, 0, 1) && within(state.masterR, 0, 1));
    }
    check(state.decks == twin.decks && state.accepted == twin.accepted && state.ignored == twin.ignored);
    return 0;
}
