// The MIDI inbox's audio-side push and take never allocate or free.
#include "core/MidiInbox.h"

#include "HeapWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace padloom {
namespace {

using test::HeapWatch;

// The JACK input's process callback hands every event to the inbox: filling it, overfilling
// it and emptying it must stay off the heap.
TEST(MidiInboxRealtimeTest, PushingAndTakingNeverTouchTheHeap) {
    auto inbox = std::make_unique<MidiInbox>();
    std::vector<MidiEvent> out(MidiInbox::kCapacity);
    const std::uint8_t note[3] = {0x90, 11, 127};
    const std::uint8_t sysex[8] = {0xF0, 0x7D, 1, 2, 3, 4, 5, 0xF7};
    HeapWatch watch;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < MidiInbox::kCapacity + 100; ++k)
            inbox->push(k % 7 == 0 ? sysex : note, k % 7 == 0 ? sizeof sysex : sizeof note);
        EXPECT_EQ(inbox->take(out.data(), out.size()), MidiInbox::kCapacity);
    }
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.frees(), 0u);
    EXPECT_EQ(inbox->dropped(), 300u);
}

} // namespace
} // namespace padloom
