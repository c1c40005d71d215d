// Key lock: pitch and click timing through the stretcher, landings, path switches, the head.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/SignalMeter.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace padloom {
namespace {

using test::DeckDriver;

constexpr double kRate = 48000;
constexpr double kToneHz = 440;
constexpr double kToneAmp = 0.2;
constexpr double kBeatS = 0.5;        // 120 BPM
constexpr double kFirstBeatS = 0.25;
constexpr double kClickAmp = 0.8;     // a 1 ms step up and back down on every beat
constexpr int kClickFrames = 48;
// A click's leading edge steps by kClickAmp; the tone moves at most 0.013 per frame even at
// +8 %, so a step past this marks a click even while a de-click fade is at a tenth.
constexpr float kEdge = 0.08f;
// The stretcher builds its output from 30 ms pieces of the input, each placed where it fits
// best within an 8 ms search window, so a click inside a stretched stretch moves by up to a
// few ms. Its stream starts on the frame the head names, so a jump's landing is exact.
constexpr double kStretchedClickMs = 4.0;
constexpr double kLandingMs = 1.0;
// Jumps and loops land this far before a beat: the de-click fade after a jump (3 ms) is over
// when the click comes.
constexpr double kBeforeBeatS = 0.004;
constexpr double kMaxCents = 3.0;

double beatTime(int k) { return kFirstBeatS + k * kBeatS; }

// The tone with a click on every beat, on both channels.
TrackBufferPtr clickTrack(double seconds) {
    return test::makeTrack(static_cast<std::int64_t>(seconds * kRate), kRate,
                           [](std::int64_t i, int) {
                               const double t = static_cast<double>(i) / kRate;
                               double x = kToneAmp * std::sin(2 * std::numbers::pi * kToneHz * t);
                               const double sinceBeat = std::fmod(t + kBeatS - kFirstBeatS, kBeatS);
                               if (sinceBeat * kRate < kClickFrames - 0.5) x += kClickAmp;
                               return x;
                           });
}

double cents(double hz, double reference) { return 1200 * std::log2(hz / reference); }

// A mixer playing the click track on deck 0 at a tempo, rendered a chunk at a time, with the
// head the deck reports after every chunk: the model's place for each output frame.
struct Session {
    explicit Session(double seconds = 12) : mixer(kRate), track(clickTrack(seconds)), deck(mixer.deck(0)) {
        mixer.master().gain.store(1.0f);
        deck.load(track.get());
    }
    void render(double seconds) {
        const int frames = static_cast<int>(seconds * kRate);
        for (int done = 0; done < frames; done += MixerDSP::kChunk) {
            const std::size_t at = out.size();
            out.resize(at + MixerDSP::kChunk);
            right.resize(at + MixerDSP::kChunk);
            mixer.render(MixerDSP::kChunk, out.data() + at, right.data() + at);
            heads.push_back(mixer.deck(0).pos.load());
        }
    }
    std::size_t now() const { return out.size(); }
    // Output frames at which the sample stream steps up by a click's edge, from `from` on.
    std::vector<std::size_t> onsets(std::size_t from = 1) const {
        std::vector<std::size_t> found;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < out.size(); ++i)
            if (out[i] - out[i - 1] > kEdge && (found.empty() || i - found.back() > kRate / 10))
                found.push_back(i);
        return found;
    }
    // The output frame (fractional) at which the reported head passed `seconds` moving
    // forward, searching chunks from `fromChunk`; a chunk that ends on a loop's jump back is
    // left out, as the head did not pass the place there.
    std::optional<double> frameAt(double seconds, std::size_t fromChunk = 1) const {
        for (std::size_t c = std::max<std::size_t>(fromChunk, 1); c < heads.size(); ++c) {
            const double a = heads[c - 1], b = heads[c];
            if (a < seconds && seconds <= b) {
                const double last = static_cast<double>((c + 1) * MixerDSP::kChunk - 1);
                return last - (b - seconds) / (b - a) * MixerDSP::kChunk;
            }
        }
        return std::nullopt;
    }
    MixerDSP mixer;
    TrackBufferPtr track;
    DeckDriver deck;
    std::vector<float> out, right;
    std::vector<double> heads;
};

double ms(double frames) { return frames / kRate * 1000; }

// Where to look for the click expected at output frame `expected`: from 2 ms before it, past
// the cut a jump makes (the de-click fade starts from silence, 3.7 ms earlier).
std::size_t searchFrom(double expected) {
    return static_cast<std::size_t>(std::max(expected - 0.002 * kRate, 1.0));
}

// The paths every key-lock behaviour is checked on: faster and slower, locked and not.
struct PathCase {
    std::string name;
    double tempo;
    bool keylock;
    // The tone's pitch: the recording's under key lock, shifted with the tempo without it.
    double expectedHz() const { return keylock ? kToneHz : kToneHz * tempo; }
};

const PathCase kPaths[] = {{"faster_locked", 1.08, true},
                           {"faster_unlocked", 1.08, false},
                           {"slower_locked", 0.92, true},
                           {"slower_unlocked", 0.92, false}};

// A click of the rendered stream: the beat it belongs to (the nearest one to the head there)
// and the output frame where the reported head passed that beat, if it did.
struct Click {
    int beat;
    double onset;
    std::optional<double> expected;
};

// The clicks from output frame `from` on; each beat's passing is searched from `lookBack`
// chunks before its click, or from the start when 0.
std::vector<Click> clicksOnBeats(const Session& s, std::size_t from, std::size_t lookBack = 0) {
    std::vector<Click> clicks;
    for (std::size_t onset : s.onsets(from)) {
        const std::size_t chunk = onset / MixerDSP::kChunk;
        const int k = static_cast<int>(std::lround((s.heads[chunk] - kFirstBeatS) / kBeatS));
        const auto expected =
            lookBack == 0 ? s.frameAt(beatTime(k)) : s.frameAt(beatTime(k), chunk - lookBack);
        clicks.push_back({k, static_cast<double>(onset), expected});
    }
    return clicks;
}

class KeyLockTempoTest : public testing::TestWithParam<PathCase> {};

// The tone's pitch: the recording's under key lock, shifted with the tempo without it; the
// clicks in both cases on the beats where the head passes them, at the new tempo.
TEST_P(KeyLockTempoTest, PitchFollowsKeyLockAndClicksFollowTheTempo) {
    const PathCase& c = GetParam();
    Session s;
    s.mixer.deck(0).tempo.store(c.tempo);
    s.mixer.deck(0).keylock.store(c.keylock);
    s.deck.play(true);
    s.render(6.0);

    // A second between clicks' reach is mostly tone; the clicks barely move the peak.
    const std::span<const float> block(s.out.data() + static_cast<std::size_t>(2 * kRate),
                                       static_cast<std::size_t>(kRate));
    const double hz = test::peakFrequency(block, kRate, 380, 500);
    EXPECT_LT(std::abs(cents(hz, c.expectedHz())), kMaxCents) << hz << " Hz";

    const double allowedMs = c.keylock ? kStretchedClickMs : 0.1;
    int checked = 0;
    double sumT = 0, sumF = 0, sumTT = 0, sumTF = 0;
    for (const Click& click : clicksOnBeats(s, static_cast<std::size_t>(0.5 * kRate))) {
        ASSERT_TRUE(click.expected) << "beat " << click.beat;
        EXPECT_LT(std::abs(ms(click.onset - *click.expected)), allowedMs) << "beat " << click.beat;
        const double t = beatTime(click.beat), f = click.onset;
        sumT += t, sumF += f, sumTT += t * t, sumTF += t * f;
        ++checked;
    }
    ASSERT_GE(checked, 9);
    // Output frames per second of the recording, fitted over all clicks: the new tempo.
    const double n = checked;
    const double slope = (n * sumTF - sumT * sumF) / (n * sumTT - sumT * sumT);
    EXPECT_NEAR(slope / kRate, 1.0 / c.tempo, 0.002 / c.tempo);
}

INSTANTIATE_TEST_SUITE_P(Tempos, KeyLockTempoTest, testing::ValuesIn(kPaths),
                         [](const auto& info) { return info.param.name; });

// Tempo moves under key lock (a slider, sync pulling the phase): the stream follows without a
// restart, and its clicks stay on the head through the ramps, there and back.
TEST(KeyLockTempoRampTest, TheStretchedStreamFollowsTempoChangesOnTheHead) {
    Session s(16);
    s.mixer.deck(0).keylock.store(true);
    s.deck.play(true);
    s.render(0.6);
    const auto ramp = [&](double from, double to) {
        for (int step = 0; step <= 16; ++step) {
            s.mixer.deck(0).tempo.store(from + (to - from) * step / 16);
            s.render(0.05);
        }
    };
    ramp(1.0, 1.08);
    s.render(1.5);
    ramp(1.08, 0.92);
    s.render(1.5);
    ramp(0.92, 1.0);
    s.render(1.5);
    int checked = 0;
    for (const Click& click : clicksOnBeats(s, static_cast<std::size_t>(0.7 * kRate), 20)) {
        ASSERT_TRUE(click.expected) << "beat " << click.beat;
        EXPECT_LT(std::abs(ms(click.onset - *click.expected)), kStretchedClickMs)
            << "beat " << click.beat;
        ++checked;
    }
    EXPECT_GE(checked, 12);
    EXPECT_GE(s.mixer.deckRT(0).pathMix, 1.0f);
}

class KeyLockLandingTest : public testing::TestWithParam<PathCase> {};

// Beat jumps and a one-beat loop: the click plays where the head passes the beat right after
// the landing, within a millisecond, locked or not.
TEST_P(KeyLockLandingTest, JumpsAndLoopSeamsLandOnTheBeat) {
    const PathCase& c = GetParam();
    Session s;
    s.mixer.deck(0).tempo.store(c.tempo);
    s.mixer.deck(0).keylock.store(c.keylock);
    s.deck.play(true);
    s.render(1.37);

    // Beat jumps: from mid-beat to just before beats, forward and back.
    for (int target : {8, 5, 12}) {
        const std::size_t jumpAt = s.now();
        const std::size_t jumpChunk = s.heads.size();
        s.deck.seek(beatTime(target) - kBeforeBeatS);
        s.render(0.31);
        const auto expected = s.frameAt(beatTime(target), jumpChunk + 1);
        ASSERT_TRUE(expected);
        ASSERT_GT(*expected, static_cast<double>(jumpAt));
        const auto onsets = s.onsets(searchFrom(*expected));
        ASSERT_FALSE(onsets.empty()) << "jump to beat " << target;
        EXPECT_LT(std::abs(ms(static_cast<double>(onsets.front()) - *expected)), kLandingMs)
            << "jump to beat " << target;
    }

    // A one-beat loop that closes just before beat 15 and starts just before beat 14, entered
    // from a little before it.
    s.deck.seek(beatTime(14) - 0.2);
    s.deck.loop(beatTime(14) - kBeforeBeatS, beatTime(15) - kBeforeBeatS, true);
    const std::size_t loopFrom = s.now();
    const std::size_t loopChunk = s.heads.size();
    s.render(2.6);
    int seams = 0;
    for (std::size_t ch = loopChunk + 1; ch < s.heads.size(); ++ch) {
        if (s.heads[ch] >= s.heads[ch - 1]) continue;
        // The head wrapped inside chunk ch; the click comes where it passes beat 14 next.
        const auto expected = s.frameAt(beatTime(14), ch + 1);
        if (!expected) break; // the render ended before it
        const auto onsets = s.onsets(searchFrom(*expected));
        ASSERT_FALSE(onsets.empty());
        EXPECT_LT(std::abs(ms(static_cast<double>(onsets.front()) - *expected)), kLandingMs)
            << "seam " << seams;
        ++seams;
    }
    EXPECT_GE(seams, 4);
    EXPECT_GT(s.now(), loopFrom);
}

INSTANTIATE_TEST_SUITE_P(Landings, KeyLockLandingTest, testing::ValuesIn(kPaths),
                         [](const auto& info) { return info.param.name; });

// The largest step between neighbouring samples of the stream from frame `from` to `to`.
float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < x.size(); ++i)
        m = std::max(m, std::abs(x[i] - x[i - 1]));
    return m;
}

// Switching key lock while the deck plays and taking the platter of a locked deck: the
// paths crossfade, so the stream never steps further than the tone itself does.
TEST(KeyLockSwitchTest, SwitchingPathsIsFreeOfSteps) {
    MixerDSP mixer(kRate);
    mixer.master().gain.store(1.0f);
    auto tone = test::makeTrack(static_cast<std::int64_t>(10 * kRate), kRate,
                                test::sineTone(kToneHz, kRate, 0.3));
    DeckDriver deck(mixer.deck(0));
    deck.load(tone.get());
    mixer.deck(0).tempo.store(1.08);
    deck.play(true);
    std::vector<float> out, right;
    const auto render = [&](double seconds) {
        const auto at = out.size();
        const auto n = static_cast<std::size_t>(seconds * kRate);
        out.resize(at + n);
        right.resize(at + n);
        // Odd call sizes, so the switches fall anywhere in a chunk.
        for (std::size_t done = 0; done < n;) {
            const int count = static_cast<int>(std::min<std::size_t>(97, n - done));
            mixer.render(count, out.data() + at + done, right.data() + at + done);
            done += static_cast<std::size_t>(count);
        }
    };
    render(0.5);
    // The tone's own largest step, at the shifted pitch (the higher of the two).
    const float own = static_cast<float>(0.3 * 2 * std::numbers::pi * kToneHz * 1.08 / kRate);
    const float allowed = 1.2f * own;
    EXPECT_LT(largestStep(out, out.size() / 2, out.size()), allowed);

    struct Event {
        std::string name;
        std::function<void()> act;
    };
    const std::vector<Event> events = {
        {"key lock on", [&] { mixer.deck(0).keylock.store(true); }},
        {"key lock off", [&] { mixer.deck(0).keylock.store(false); }},
        {"key lock on again", [&] { mixer.deck(0).keylock.store(true); }},
        {"platter taken", [&] { deck.scratchStart(); }},
        {"platter released", [&] { deck.scratchRelease(); }},
        {"bend", [&] { mixer.deck(0).bend.store(0.04); }},
        {"bend over", [&] { mixer.deck(0).bend.store(0.0); }},
        {"tempo change", [&] { mixer.deck(0).tempo.store(1.02); }},
    };
    for (const auto& e : events) {
        const auto at = out.size();
        e.act();
        render(0.4);
        EXPECT_LT(largestStep(out, at - 1, out.size()), allowed) << e.name;
    }
    EXPECT_TRUE(mixer.deckRT(0).pathMix >= 1.0f);
}

// The head is the model's whatever the path: a locked and an unlocked deck driven through the
// same session report the same place after every chunk, bit for bit.
TEST(KeyLockSwitchTest, TheHeadIsTheSameLockedOrNot) {
    Session locked(8), plain(8);
    locked.mixer.deck(0).keylock.store(true);
    const auto both = [&](auto&& act) {
        act(locked);
        act(plain);
    };
    both([](Session& s) { s.mixer.deck(0).tempo.store(1.06); s.deck.play(true); });
    both([](Session& s) { s.render(1.0); });
    both([](Session& s) { s.deck.seek(3.3); s.render(0.5); });
    both([](Session& s) { s.deck.loop(3.5, 3.75, true); s.render(1.0); });
    both([](Session& s) { s.deck.loop(3.5, 3.75, false); s.mixer.deck(0).tempo.store(0.95); s.render(0.5); });
    both([](Session& s) { s.deck.scratchStart(); s.deck.scratchMove(0.05, 2.0); s.render(0.2); });
    both([](Session& s) { s.deck.scratchRelease(); s.render(0.5); });
    both([](Session& s) { s.deck.load(s.track.get()); s.deck.play(true); s.render(0.5); });
    ASSERT_EQ(locked.heads.size(), plain.heads.size());
    for (std::size_t i = 0; i < plain.heads.size(); ++i)
        ASSERT_EQ(locked.heads[i], plain.heads[i]) << "chunk " << i;
    // The locked deck did play through the stretcher: its samples differ.
    EXPECT_NE(locked.out, plain.out);
}

} // namespace
} // namespace padloom
