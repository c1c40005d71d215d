/*
 * Feeds MIDI answers into AppModel through a fake port and checks what the surface shows in
 * controller mode. That covers the remote deck state, the answering text, the peer lookup that
 * forgets a departed program, the bounded intake per frame and the phase and master readings.
 * FeedingPort hands PortLog.incoming to the model's receive calls and records each send. A test
 * queues events with arrive() and then calls frame() to let the model take them. The local decks
 * must stay untouched by any answer, and MidiInbox's ring is tested on its own at the end.
 */
#include "core/AppModel.h"
#include "core/MidiInbox.h"
#include "support/FeedbackMessages.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <deque>

namespace padloom {
namespace {

using namespace FeedbackMap;
using test::stateNote;

// A platform port whose input the test fills; it records what is sent out.
struct PortLog {
    // receive drains incoming from the front and each send appends to sent. The port's query
    // methods return peer, knowsPeers and dropped exactly as the test sets them.
    std::deque<MidiEvent> incoming;
    std::vector<std::array<std::uint8_t, 3>> sent;
    std::string peer;
    bool knowsPeers = false;
    std::uint64_t dropped = 0;
};

class FeedingPort : public MidiSink {
public:
    explicit FeedingPort(PortLog& log) : log_(log) {}
    // Sending always reports success and only records the three bytes.
    bool send(std::uint8_t s, std::uint8_t a, std::uint8_t b) override {
        log_.sent.push_back({s, a, b});
        return true;
    }
    // Moves up to max events off the front of incoming, keeping their order, and returns how many
    // it moved, 0 when the queue is empty.
    std::size_t receive(MidiEvent* out, std::size_t max) override {
        std::size_t n = 0;
        for (; n < max && !log_.incoming.empty(); ++n) {
            out[n] = log_.incoming.front();
            log_.incoming.pop_front();
        }
        return n;
    }
    std::uint64_t receiveDropped() const override { return log_.dropped; }
    std::string peerName() override { return log_.peer; }
    bool knowsPeers() const override { return log_.knowsPeers; }

private:
    PortLog& log_;
};

class ControllerFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppModel::Services services;
        // The port refers to log, which is declared before model, so log is destroyed after the
        // model and the port it owns.
        services.midiPort = std::make_unique<FeedingPort>(log);
        model = AppModel::create(true, std::move(services));
        model->install(0, test::makeTrack(20));
        model->install(1, test::makeTrack(20));
    }
    void arrive(const std::vector<MidiEvent>& events) {
        log.incoming.insert(log.incoming.end(), events.begin(), events.end());
    }
    // Each frame uses a fixed window size and advances now by one sixtieth of a second, so
    // per-frame work is checked step by step.
    void frame() { model->frame({1440, 900}, now += 1.0 / 60); }
    PortLog log;
    std::shared_ptr<AppModel> model;
    double now = 100;
};

TEST_F(ControllerFeedbackTest, FeedbackShowsOnTheSurfaceButNeverSendsOrTouchesTheLocalDecks) {
    model->setControllerMode(true);
    frame();
    // Turning controller mode on shows nothing remote until an answer arrives.
    EXPECT_EQ(model->remoteShown(0), nullptr) << "without an answer the surface stays as it was";
    EXPECT_EQ(model->answeringText(), "");
    // Clearing sent here leaves only what the model sends while taking the answers below, which
    // must be nothing.
    log.sent.clear();
    const double posBefore = model->deck(0).pos, tempoBefore = model->deck(0).tempo;

    // Deck 0 gets play, sync and loaded notes, a position of one half and a duration of 200. The
    // shown time is therefore 0.5 × 200 = 100 seconds.
    arrive({stateNote(0, kPlayNote, true), stateNote(0, kSyncNote, true), stateNote(0, kLoadedNote, true)});
    arrive(test::positionValue(0, 0.5));
    arrive(test::fineValue(0, kDurationCC, 200));
    frame();

    const RemoteDeck* r = model->remoteShown(0);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->playing);
    EXPECT_TRUE(r->sync);
    EXPECT_NEAR(r->seconds(), 100, 0.01);
    EXPECT_EQ(model->remoteShown(1), nullptr) << "deck 2 has had no answer";
    EXPECT_EQ(model->answeringText(), "Mixxx is answering");
    EXPECT_TRUE(log.sent.empty()) << "feedback was echoed";
    // The answers change only the remote view. The local deck 0 keeps playing and sync false and
    // its position and tempo as they were.
    const Deck& after = model->deck(0);
    EXPECT_FALSE(after.playing);
    EXPECT_FALSE(after.shared.playing.load());
    EXPECT_FALSE(after.sync);
    EXPECT_EQ(after.pos, posBefore);
    EXPECT_EQ(after.tempo, tempoBefore);
}

TEST_F(ControllerFeedbackTest, OutsideControllerModeAnswersAreDrainedAndDropped) {
    // Outside controller mode a frame still drains the port so its ring cannot fill, but the
    // answer is not applied. Entering controller mode afterwards shows nothing from it.
    arrive({stateNote(0, kPlayNote, true)});
    frame();
    EXPECT_TRUE(log.incoming.empty()) << "the port's ring would fill up";
    EXPECT_FALSE(model->remote().answered());
    EXPECT_FALSE(model->deck(0).playing);
    model->setControllerMode(true);
    frame();
    EXPECT_EQ(model->remoteShown(0), nullptr) << "a stale answer from before controller mode shows";
}

TEST_F(ControllerFeedbackTest, FeedbackWinsOverWhatTheSurfaceShowsAndLeavingControllerModeHidesIt) {
    model->setControllerMode(true);
    arrive({stateNote(1, kPlayNote, true)});
    frame();
    ASSERT_NE(model->remoteShown(1), nullptr);
    // Leaving controller mode only hides the remote state. It is kept and shows again as soon as
    // controller mode returns.
    model->setControllerMode(false);
    EXPECT_EQ(model->remoteShown(1), nullptr) << "the local decks show again outside controller mode";
    model->setControllerMode(true);
    EXPECT_NE(model->remoteShown(1), nullptr);
}

TEST_F(ControllerFeedbackTest, ThePanelNamesTheAnsweringPort) {
    struct Case {
        std::string peer, text;
    };
    // An empty peer, or a name that contains the default answering program's name in either letter
    // case, gives the default text. Any other peer name is shown as it is.
    const Case cases[] = {
        {"", "Mixxx is answering"},
        {"Mixxx:Padloom out", "Mixxx is answering"},
        {"a2j:mixxx [130] (capture): Padloom", "Mixxx is answering"},
        {"Ardour:MIDI out", "Ardour:MIDI out is answering"},
    };
    for (const Case& c : cases) {
        PortLog portLog;
        portLog.peer = c.peer;
        AppModel::Services services;
        services.midiPort = std::make_unique<FeedingPort>(portLog);
        auto m = AppModel::create(true, std::move(services));
        m->setControllerMode(true);
        // A single cue note is enough for the model to count as answered and look up the peer
        // name.
        portLog.incoming.push_back(stateNote(0, kCueNote, true));
        m->frame({1440, 900}, 5);
        EXPECT_EQ(m->answeringText(), c.text) << c.peer;
    }
}

TEST_F(ControllerFeedbackTest, WhenTheAnsweringProgramLeavesTheSurfaceShowsWhatItShowedBefore) {
    struct Case {
        std::string what;
        bool knowsPeers;
        std::string peerAfter;
        bool forgotten;
    };
    // Only a port that knows its peers and sees none forgets the answer. A port that cannot tell
    // keeps the remote state, as does one still connected.
    const Case cases[] = {
        {"the port sees nobody connected any more", true, "", true},
        {"the program is still connected", true, "Mixxx:out", false},
        {"the port cannot tell who is connected", false, "", false},
    };
    for (const Case& c : cases) {
        PortLog portLog;
        portLog.knowsPeers = c.knowsPeers;
        portLog.peer = "Mixxx:out";
        AppModel::Services services;
        services.midiPort = std::make_unique<FeedingPort>(portLog);
        auto m = AppModel::create(true, std::move(services));
        m->setControllerMode(true);
        portLog.incoming.push_back(stateNote(0, kPlayNote, true));
        m->frame({1440, 900}, 10);
        ASSERT_NE(m->remoteShown(0), nullptr) << c.what;
        portLog.peer = c.peerAfter;
        // Half an interval after the first lookup no new lookup has run, so even an empty peer
        // keeps the state. Two intervals later it has run.
        m->frame({1440, 900}, 10 + AppModel::kPeerLookupInterval / 2);
        EXPECT_NE(m->remoteShown(0), nullptr) << c.what << ": looked again before its interval";
        m->frame({1440, 900}, 10 + 2 * AppModel::kPeerLookupInterval);
        EXPECT_EQ(m->remoteShown(0) == nullptr, c.forgotten) << c.what;
        EXPECT_EQ(m->answeringText().empty(), c.forgotten) << c.what;
        // A new answer shows again.
        portLog.incoming.push_back(stateNote(0, kSyncNote, true));
        m->frame({1440, 900}, 20);
        ASSERT_NE(m->remoteShown(0), nullptr) << c.what;
        EXPECT_TRUE(m->remoteShown(0)->sync) << c.what;
        // The new sync note sets sync either way, but playing survives only where the earlier
        // state was kept.
        EXPECT_EQ(m->remoteShown(0)->playing, !c.forgotten) << c.what;
    }
}

TEST_F(ControllerFeedbackTest, AFloodIsTakenInBoundedBatchesAndOnlyTheLastStateCounts) {
    model->setControllerMode(true);
    // Ten thousand position updates queued at once: one frame takes at most one ring's worth.
    for (int k = 0; k < 10000; ++k) arrive(test::positionValue(0, k / 9999.0));
    frame();
    // The queue held two events per position update, 20000 in all, and one frame takes exactly
    // kCapacity of them.
    EXPECT_EQ(log.incoming.size(), 2u * 10000 - MidiInbox::kCapacity) << "one frame took more than a ring's worth";
    while (!log.incoming.empty()) frame();
    EXPECT_DOUBLE_EQ(model->remote().decks[0].position, 1.0);
    EXPECT_EQ(model->remote().accepted, 10000u);
    // The port's receiveDropped count reaches feedbackDropped after the next frame.
    log.dropped = 7;
    frame();
    EXPECT_EQ(model->feedbackDropped(), 7u);
}

TEST_F(ControllerFeedbackTest, PhaseAndMasterComeFromFeedbackOnlyWhenBothArrived) {
    model->setControllerMode(true);
    // Both decks get the same bpm. Deck 0 reports phase 13 and deck 1 reports 127, and an offset
    // appears only once both have arrived.
    arrive(test::fineValue(0, kBpmCC, 4000));
    arrive({test::midiEvent(0xB0, kBeatPhaseCC, 13)});
    frame();
    EXPECT_FALSE(model->remotePhaseOffset()) << "one deck alone has no phase offset";
    arrive(test::fineValue(1, kBpmCC, 4000));
    arrive({test::midiEvent(0xB1, kBeatPhaseCC, 127)}); // 0.9 beats ahead = 0.1 behind
    frame();
    ASSERT_TRUE(model->remotePhaseOffset());
    // Traced: 1.0 − 13/127 − 1.0 = −13/127, about −0.102 beats.
    EXPECT_NEAR(*model->remotePhaseOffset(), 1.0 - 13.0 / 127 - 1.0, 1e-9);
    EXPECT_EQ(model->shownMaster()[0], model->masterL);
    // Until a level CC on status 0xB2 arrives, shownMaster shows the local masterL. A value of 127
    // shows as 1.0.
    arrive({test::midiEvent(0xB2, kLevelCC, 127)});
    frame();
    EXPECT_FLOAT_EQ(model->shownMaster()[0], 1.0f);
}

TEST(MidiInboxTest, KeepsOrderAndDropsAndCountsWhatDoesNotFit) {
    auto inbox = std::make_unique<MidiInbox>();
    // A six-byte sysex takes one slot: it keeps size 6 but stores only its first three bytes.
    const std::uint8_t sysex[6] = {0xF0, 0x7D, 1, 2, 3, 0xF7};
    EXPECT_TRUE(inbox->push(sysex, sizeof sysex));
    // With the sysex this fills exactly kCapacity slots, so the next push fails and is counted in
    // dropped.
    for (std::size_t k = 1; k < MidiInbox::kCapacity; ++k) {
        const std::uint8_t m[3] = {0x90, static_cast<std::uint8_t>(k & 0x7F), 1};
        ASSERT_TRUE(inbox->push(m, 3));
    }
    const std::uint8_t last[3] = {0x90, 1, 2};
    EXPECT_FALSE(inbox->push(last, 3));
    EXPECT_EQ(inbox->dropped(), 1u);
    std::vector<MidiEvent> out(MidiInbox::kCapacity + 10);
    // take returns the oldest event first, then the remaining kCapacity − 1 in push order. So
    // out[4] holds the push with k = 5.
    ASSERT_EQ(inbox->take(out.data(), 1), 1u);
    EXPECT_EQ(out[0].size, 6);
    EXPECT_EQ(out[0].bytes, (std::array<std::uint8_t, 3>{0xF0, 0x7D, 1}));
    EXPECT_EQ(inbox->take(out.data(), out.size()), MidiInbox::kCapacity - 1);
    EXPECT_EQ(out[4].bytes[1], 5);
    EXPECT_EQ(inbox->take(out.data(), out.size()), 0u);
    // After a two-byte push the unused third byte must read 0 rather than keep a value from an
    // earlier event in that slot.
    EXPECT_TRUE(inbox->push(last, 2)) << "room again once taken";
    ASSERT_EQ(inbox->take(out.data(), 1), 1u);
    EXPECT_EQ(out[0].size, 2);
    EXPECT_EQ(out[0].bytes[2], 0) << "a byte beyond the event's length leaked in";
}

} // namespace
} // namespace padloom
