#include "core/FeedbackMap.h"

#include <algorithm>

namespace padloom {

using namespace FeedbackMap;

namespace {

constexpr std::uint8_t kStatusBit = 0x80;
constexpr std::uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kControlChange = 0xB0;
constexpr std::size_t kChannelMessageSize = 3;

bool isFine(std::uint8_t number) {
    return number == kTempoCC || number == kLoopLengthCC || number == kPositionCC ||
           number == kDurationCC || number == kBpmCC;
}

double fraction7(int v) {
    return v / 127.0;
}

} // namespace

std::array<std::array<std::int16_t, FeedbackDecoder::kNumbers>, FeedbackDecoder::kChannels>
FeedbackDecoder::blank() {
    std::array<std::array<std::int16_t, kNumbers>, kChannels> a{};
    for (auto& row : a) row.fill(-1);
    return a;
}

FeedbackDecoder::Result FeedbackDecoder::apply(const MidiEvent& e, RemoteState& state, double time) {
    const auto ignore = [&] {
        ++state.ignored;
        return Result::ignored;
    };
    const std::uint8_t status = e.bytes[0];
    if (e.size != kChannelMessageSize || !(status & kStatusBit) || (e.bytes[1] & kStatusBit) ||
        (e.bytes[2] & kStatusBit))
        return ignore();
    const int channel = status & 0x0F;
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t number = e.bytes[1];
    const std::uint8_t data = e.bytes[2];
    if (channel >= kChannels) return ignore();

    bool applied = false;
    if (kind == kNoteOn || kind == kNoteOff) {
        if (channel == kMasterChannel) return ignore();
        RemoteDeck& deck = state.decks[static_cast<std::size_t>(channel)];
        applied = note(deck, number, kind == kNoteOn && data > 0);
        if (applied) deck.answered = true;
    } else if (kind == kControlChange) {
        auto& pending = firstHalf_[static_cast<std::size_t>(channel)];
        if (number < kNumbers && isFine(number)) {
            // A first half that never got its second was a truncated value.
            if (pending[number] >= 0) ++state.ignored;
            pending[number] = data;
            return Result::pending;
        }
        if (number >= kFineOffset && number < kFineOffset + kNumbers &&
            isFine(static_cast<std::uint8_t>(number - kFineOffset))) {
            const auto first = static_cast<std::uint8_t>(number - kFineOffset);
            if (pending[first] < 0) return ignore(); // a second half without its first
            const int v = (pending[first] << 7) | data;
            pending[first] = -1;
            applied = value(state, channel, first, v);
        } else {
            applied = value(state, channel, number, data);
        }
    }
    if (!applied) return ignore();
    ++state.accepted;
    state.lastMessage = time;
    return Result::applied;
}

bool FeedbackDecoder::note(RemoteDeck& deck, std::uint8_t number, bool on) {
    switch (number) {
    case kPlayNote: deck.playing = on; return true;
    case kCueNote: deck.cueLit = on; return true;
    case kSyncNote: deck.sync = on; return true;
    case kLoopNote: deck.loopOn = on; return true;
    case kLoadedNote: deck.loaded = on; return true;
    default: return false;
    }
}

bool FeedbackDecoder::value(RemoteState& state, int channel, std::uint8_t number, int v) {
    if (channel == kMasterChannel) {
        if (number == kLevelCC) state.masterL = static_cast<float>(fraction7(v));
        else if (number == kMasterRightCC) state.masterR = static_cast<float>(fraction7(v));
        else return false;
        state.masterAnswered = true;
        return true;
    }
    RemoteDeck& deck = state.decks[static_cast<std::size_t>(channel)];
    const double fine = static_cast<double>(v) / kFineMaximum;
    switch (number) {
    case kTempoCC: deck.tempoOffset = 2 * fine - 1; break;
    // A loop shorter than the smallest step still has a length.
    case kLoopLengthCC: deck.loopBeats = std::max(v, 1) / kLoopLengthSteps; break;
    case kPositionCC: deck.position = fine; break;
    case kDurationCC: deck.duration = v; break;
    case kBeatPhaseCC: deck.beatPhase = fraction7(v); break;
    case kBpmCC: deck.bpm = v / kBpmSteps; break;
    case kLevelCC: deck.level = static_cast<float>(fraction7(v)); break;
    default: return false;
    }
    deck.answered = true;
    return true;
}

} // namespace padloom
