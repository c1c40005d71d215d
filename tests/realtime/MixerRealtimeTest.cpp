// The mixer's render path, with and without the headphone bus, never allocates or frees.
#include "dsp/MixerDSP.h"

#include "HeapWatch.h"
#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace padloom {
namespace {

using test::DeckDriver;
using test::HeapWatch;

TEST(HeapWatchTest, SeesAllocationsAndFreesWhileArmed) {
    std::size_t allocations = 0, frees = 0;
    {
        HeapWatch watch;
        // Direct calls: unlike new-expressions, the compiler may not elide them.
        void* p = ::operator new(64);
        ::operator delete(p);
        allocations = watch.allocations();
        frees = watch.frees();
    }
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(frees, 1u);
}

// Every kind of chunk the main thread can cause, each rendered under a heap watch, for the
// master alone and with the headphone mix (both decks cued from the start).
TEST(MixerRealtimeTest, RenderNeverTouchesTheHeap) {
    MixerDSP mixer(48000);
    auto a = test::makeTrack(3 * 44100, 44100, test::sineTone(220, 44100));
    auto b = test::makeTrack(2 * 48000, 48000, test::sineTone(660, 48000));
    auto tiny = test::makeTrack(4, 48000, test::constantTone(1.0));
    // A track still being decoded: half a second of it is out.
    auto loading = TrackBuffer::reserve(4 * 48000, 48000, 4 * 48000);
    for (std::int64_t i = 0; i < 48000; ++i) loading->left[i] = loading->right[i] = 0.25f;
    loading->publish(24000);
    DeckDriver d0(mixer.deck(0)), d1(mixer.deck(1));
    std::vector<float> left(1024), right(1024), phonesL(1024), phonesR(1024);
    mixer.deck(0).headphoneCue.store(true);
    mixer.deck(1).headphoneCue.store(true);

    struct Step {
        std::string name;
        std::function<void()> mainThread;
    };
    const std::vector<Step> steps = {
        {"empty decks", [] {}},
        {"load", [&] { d0.load(a.get()); d1.load(b.get()); }},
        {"play both", [&] { d0.play(true); d1.play(true); }},
        {"knobs and filter", [&] {
             mixer.deck(0).eqLow.store(0.1f);
             mixer.deck(0).eqHigh.store(0.9f);
             mixer.deck(1).filter.store(-0.7f);
             mixer.master().crossfader.store(0.8f);
         }},
        {"filter high-pass", [&] { mixer.deck(1).filter.store(0.6f); }},
        {"headphone blend and level", [&] {
             mixer.master().headphoneMix.store(0.4f);
             mixer.master().headphoneLevel.store(0.7f);
         }},
        {"deck 0 off the headphones", [&] { mixer.deck(0).headphoneCue.store(false); }},
        {"deck 0 back on the headphones", [&] { mixer.deck(0).headphoneCue.store(true); }},
        {"filter bypass", [&] { mixer.deck(1).filter.store(0.0f); }},
        {"scratch start", [&] { d0.scratchStart(); }},
        {"scratch move", [&] { d0.scratchMove(0.03, 2.5); }},
        {"scratch past start", [&] { d0.scratchMove(-10.0, -20.0); }},
        {"scratch release", [&] { d0.scratchRelease(); }},
        {"loop", [&] { d0.loop(1.0, 1.01, true); d0.seek(1.0); }},
        {"seek", [&] { d1.seek(1.5); }},
        {"seek past end", [&] { d1.seek(100.0); }},
        {"swap tracks", [&] { d0.load(b.get()); d1.load(a.get()); d0.play(true); }},
        {"tiny track", [&] { d1.load(tiny.get()); d1.play(true); }},
        {"loading track", [&] { d0.load(loading.get()); d0.play(true); }},
        {"at the decoded end", [&] {}},
        {"seek past the decoded part", [&] { d0.seek(3.0); }},
        {"more decoded", [&] { loading->publish(48000); d0.seek(0.9); }},
        {"unload", [&] { d0.load(nullptr); }},
    };
    for (const auto& step : steps) {
        step.mainThread();
        for (int frames : {1, 64, 256, 1000}) {
            HeapWatch watch;
            mixer.render(frames, left.data(), right.data());
            mixer.render(frames, left.data(), right.data(), phonesL.data(), phonesR.data());
            EXPECT_EQ(watch.allocations(), 0u) << step.name << ", " << frames << " frames";
            EXPECT_EQ(watch.frees(), 0u) << step.name << ", " << frames << " frames";
        }
    }
}

// The same under key lock: every way into and out of the stretcher, and every event that
// restarts it, rendered under a heap watch. The stretchers were sized when the mixer was built.
TEST(MixerRealtimeTest, KeyLockedRenderNeverTouchesTheHeap) {
    MixerDSP mixer(48000);
    auto a = test::makeTrack(6 * 44100, 44100, test::sineTone(220, 44100));
    auto b = test::makeTrack(6 * 48000, 48000, test::sineTone(660, 48000));
    auto loading = TrackBuffer::reserve(8 * 48000, 48000, 8 * 48000);
    for (std::int64_t i = 0; i < 8 * 48000; ++i) loading->left[i] = loading->right[i] = 0.25f;
    loading->publish(3 * 48000);
    DeckDriver d0(mixer.deck(0)), d1(mixer.deck(1));
    std::vector<float> left(4096), right(4096);
    const auto tempo = [&](double t) {
        mixer.deck(0).tempo.store(t);
        mixer.deck(1).tempo.store(t);
    };

    struct Step {
        std::string name;
        std::function<void()> mainThread;
    };
    const std::vector<Step> steps = {
        {"locked and playing", [&] {
             d0.load(a.get());
             d1.load(b.get());
             mixer.deck(0).keylock.store(true);
             mixer.deck(1).keylock.store(true);
             tempo(1.06);
             d0.play(true);
             d1.play(true);
         }},
        {"settled", [] {}},
        {"sync correction", [&] { tempo(1.13); }},
        {"slowest tempo", [&] { tempo(0.46); }},
        {"fastest tempo", [&] { tempo(1.62); }},
        {"back to +6 %", [&] { tempo(1.06); }},
        {"loop", [&] { d0.loop(1.0, 1.02, true); d0.seek(1.0); }},
        {"loop off", [&] { d0.loop(1.0, 1.02, false); }},
        {"beat jump", [&] { d1.seek(3.5); }},
        {"bend", [&] { mixer.deck(0).bend.store(0.03); }},
        {"bend over", [&] { mixer.deck(0).bend.store(0.0); }},
        {"scratch start", [&] { d1.scratchStart(); }},
        {"scratch move", [&] { d1.scratchMove(0.03, 2.5); }},
        {"scratch release", [&] { d1.scratchRelease(); }},
        {"key lock off", [&] { mixer.deck(0).keylock.store(false); }},
        {"key lock on", [&] { mixer.deck(0).keylock.store(true); }},
        {"into the end", [&] { d0.seek(5.99); }},
        {"swap tracks", [&] { d0.load(b.get()); d1.load(a.get()); d0.play(true); d1.play(true); }},
        {"loading track", [&] { d0.load(loading.get()); d0.play(true); }},
        {"near the decoded end", [&] { d0.seek(2.5); }},
        {"stop", [&] { d0.play(false); d1.play(false); }},
    };
    int stretchedSteps = 0;
    for (const auto& step : steps) {
        step.mainThread();
        bool stretched = false;
        for (int frames : {1, 64, 256, 1000, 4096}) {
            HeapWatch watch;
            mixer.render(frames, left.data(), right.data());
            EXPECT_EQ(watch.allocations(), 0u) << step.name << ", " << frames << " frames";
            EXPECT_EQ(watch.frees(), 0u) << step.name << ", " << frames << " frames";
            stretched = stretched || mixer.deckRT(0).pathMix > 0 || mixer.deckRT(1).pathMix > 0;
        }
        stretchedSteps += stretched ? 1 : 0;
    }
    // The watched renders did go through the stretcher, in all but the stop.
    EXPECT_GE(stretchedSteps, static_cast<int>(steps.size()) - 1);
}

} // namespace
} // namespace padloom
