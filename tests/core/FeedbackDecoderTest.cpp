#include "core/FeedbackMap.h"
#include "support/FeedbackMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace padloom {
namespace {

using namespace FeedbackMap;
using test::fineValue;
using test::midiEvent;
using test::stateNote;

RemoteState decode(const std::vector<MidiEvent>& events) {
    RemoteState state;
    FeedbackDecoder decoder;
    for (const MidiEvent& e : events) decoder.apply(e, state, 1.0);
    return state;
}

TEST(FeedbackDecoderTest, EveryMappedMessageSetsItsValueOnItsDeck) {
    struct Case {
        std::string what;
        std::vector<MidiEvent> events;
        std::function<double(const RemoteDeck&)> read;
        double expected;
    };
    const auto flag = [](bool RemoteDeck::*field) {
        return [field](const RemoteDeck& d) { return double(d.*field); };
    };
    const auto number = [](double RemoteDeck::*field) {
        return [field](const RemoteDeck& d) { return d.*field; };
    };
    const Case cases[] = {
        {"play on", {stateNote(0, kPlayNote, true)}, flag(&RemoteDeck::playing), 1},
        {"play off by velocity 0",
         {stateNote(0, kPlayNote, true), stateNote(0, kPlayNote, false)},
         flag(&RemoteDeck::playing), 0},
        {"play off by note-off",
         {stateNote(0, kPlayNote, true), midiEvent(0x80, kPlayNote, 64)},
         flag(&RemoteDeck::playing), 0},
        {"cue", {stateNote(0, kCueNote, true)}, flag(&RemoteDeck::cueLit), 1},
        {"sync", {stateNote(0, kSyncNote, true)}, flag(&RemoteDeck::sync), 1},
        {"loop", {stateNote(0, kLoopNote, true)}, flag(&RemoteDeck::loopOn), 1},
        {"loaded", {stateNote(0, kLoadedNote, true)}, flag(&RemoteDeck::loaded), 1},
        {"tempo +8 %", fineValue(0, kTempoCC, 8847), number(&RemoteDeck::tempoOffset),
         2.0 * 8847 / 16383 - 1},
        {"tempo centre", fineValue(0, kTempoCC, 8192), number(&RemoteDeck::tempoOffset),
         2.0 * 8192 / 16383 - 1},
        {"loop of 4 beats", fineValue(0, kLoopLengthCC, 128), number(&RemoteDeck::loopBeats), 4},
        {"loop of 1/32 beat", fineValue(0, kLoopLengthCC, 1), number(&RemoteDeck::loopBeats), 1.0 / 32},
        {"loop of 0 steps keeps a length", fineValue(0, kLoopLengthCC, 0),
         number(&RemoteDeck::loopBeats), 1.0 / 32},
        {"position", fineValue(0, kPositionCC, 16383), number(&RemoteDeck::position), 1},
        {"duration", fineValue(0, kDurationCC, 245), number(&RemoteDeck::duration), 245},
        {"beat phase", {midiEvent(0xB0, kBeatPhaseCC, 127)}, number(&RemoteDeck::beatPhase), 1},
        {"bpm 127.5", fineValue(0, kBpmCC, 4080), number(&RemoteDeck::bpm), 127.5},
        {"level", {midiEvent(0xB0, kLevelCC, 127)},
         [](const RemoteDeck& d) { return double(d.level); }, 1},
    };
    for (const Case& c : cases) {
        RemoteState state = decode(c.events);
        EXPECT_NEAR(c.read(state.decks[0]), c.expected, 1e-9) << c.what;
        EXPECT_TRUE(state.decks[0].answered) << c.what;
        EXPECT_FALSE(state.decks[1].answered) << c.what << ": deck 2 got deck 1's message";
        EXPECT_EQ(state.ignored, 0u) << c.what;
        // The same message on the second channel is deck 2's.
        std::vector<MidiEvent> second = c.events;
        for (MidiEvent& e : second) e.bytes[0] = static_cast<std::uint8_t>(e.bytes[0] | 1);
        state = decode(second);
        EXPECT_NEAR(c.read(state.decks[1]), c.expected, 1e-9) << c.what << " on deck 2";
        EXPECT_FALSE(state.decks[0].answered) << c.what << " on deck 2";
    }
}

TEST(FeedbackDecoderTest, MasterLevelsComeOnTheThirdChannel) {
    const RemoteState state = decode({midiEvent(0xB2, kLevelCC, 127), midiEvent(0xB2, kMasterRightCC, 0)});
    EXPECT_TRUE(state.masterAnswered);
    EXPECT_FLOAT_EQ(state.masterL, 1.0f);
    EXPECT_FLOAT_EQ(state.masterR, 0.0f);
    EXPECT_FALSE(state.decks[0].answered || state.decks[1].answered);
}

TEST(FeedbackDecoderTest, MalformedTruncatedAndUnknownMessagesAreCountedAndChangeNothing) {
    struct Case {
        std::string what;
        MidiEvent event;
    };
    const Case cases[] = {
        {"two bytes of a note", MidiEvent{2, {0x90, kPlayNote, 0}}},
        {"one byte", MidiEvent{1, {0x90, 0, 0}}},
        {"empty", MidiEvent{0, {0, 0, 0}}},
        {"a system exclusive message", MidiEvent{255, {0xF0, 0x7D, 0x01}}},
        {"a data byte where the status goes", midiEvent(0x10, kPlayNote, 127)},
        {"a status byte as the note", midiEvent(0x90, 0x8B, 127)},
        {"a status byte as the velocity", midiEvent(0x90, kPlayNote, 0xFF)},
        {"a note on an unmapped number", midiEvent(0x90, 13, 127)},
        {"a state note on the master channel", midiEvent(0x92, kPlayNote, 127)},
        {"a channel no deck uses", midiEvent(0x93, kPlayNote, 127)},
        {"a control change on an unmapped number", midiEvent(0xB0, 7, 100)},
        {"a deck level on the master's right", midiEvent(0xB0, kMasterRightCC, 100)},
        {"the second half of a 14-bit value alone", midiEvent(0xB0, kPositionCC + kFineOffset, 5)},
        {"a program change", midiEvent(0xC0, 1, 0)},
        {"a pitch bend", midiEvent(0xE0, 0, 64)},
        {"a clock tick", MidiEvent{1, {0xF8, 0, 0}}},
    };
    for (const Case& c : cases) {
        RemoteState state;
        FeedbackDecoder decoder;
        EXPECT_EQ(decoder.apply(c.event, state, 1.0), FeedbackDecoder::Result::ignored) << c.what;
        EXPECT_EQ(state.ignored, 1u) << c.what;
        EXPECT_EQ(state.accepted, 0u) << c.what;
        EXPECT_FALSE(state.answered()) << c.what;
        EXPECT_EQ(state.decks[0], RemoteDeck{}) << c.what;
        // A good message afterwards still lands.
        decoder.apply(stateNote(0, kPlayNote, true), state, 2.0);
        EXPECT_TRUE(state.decks[0].playing) << "after " << c.what;
    }
}

TEST(FeedbackDecoderTest, AFourteenBitValueNeedsBothHalvesInOrder) {
    RemoteState state;
    FeedbackDecoder decoder;
    const auto pos = fineValue(0, kPositionCC, 16383);
    EXPECT_EQ(decoder.apply(pos[0], state, 1), FeedbackDecoder::Result::pending);
    EXPECT_EQ(state.decks[0].position, 0) << "half a value was shown";
    // A new first half replaces the one whose second half never came: that one was truncated.
    const auto half = fineValue(0, kPositionCC, 8192);
    decoder.apply(half[0], state, 1);
    EXPECT_EQ(state.ignored, 1u);
    EXPECT_EQ(decoder.apply(half[1], state, 1), FeedbackDecoder::Result::applied);
    EXPECT_NEAR(state.decks[0].position, 8192.0 / 16383, 1e-12);
    // Each first half pairs with its own second half, even when two values interleave.
    const auto dur = fineValue(0, kDurationCC, 300);
    const auto bpm = fineValue(0, kBpmCC, 4000);
    for (const MidiEvent& e : {dur[0], bpm[0], dur[1], bpm[1]}) decoder.apply(e, state, 1);
    EXPECT_EQ(state.decks[0].duration, 300);
    EXPECT_EQ(state.decks[0].bpm, 125);
    // A second half twice: the first completes the value, the second has no first half.
    decoder.apply(dur[0], state, 1);
    decoder.apply(dur[1], state, 1);
    EXPECT_EQ(decoder.apply(dur[1], state, 1), FeedbackDecoder::Result::ignored);
    // Halves of the two decks do not mix.
    const auto deck1 = fineValue(0, kDurationCC, 100), deck2 = fineValue(1, kDurationCC, 200);
    for (const MidiEvent& e : {deck1[0], deck2[0], deck1[1], deck2[1]}) decoder.apply(e, state, 1);
    EXPECT_EQ(state.decks[0].duration, 100);
    EXPECT_EQ(state.decks[1].duration, 200);
}

} // namespace
} // namespace padloom
