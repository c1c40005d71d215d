// Decoding the DJ software's feedback: messages a second the main thread can take.
#include "core/FeedbackMap.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace padloom;

void BM_FeedbackDecode(benchmark::State& state) {
    // A flood's mix: 14-bit positions, beat phases, meters and a state note.
    std::vector<MidiEvent> events;
    for (int k = 0; k < 1024; ++k) {
        const auto deck = static_cast<std::uint8_t>(k & 1);
        const auto v = static_cast<std::uint8_t>(k & 0x7F);
        events.push_back({3, {static_cast<std::uint8_t>(0xB0 | deck), 23, v}});
        events.push_back({3, {static_cast<std::uint8_t>(0xB0 | deck), 55, v}});
        events.push_back({3, {static_cast<std::uint8_t>(0xB0 | deck), 25, v}});
        events.push_back({3, {static_cast<std::uint8_t>(0xB0 | deck), 27, v}});
        events.push_back({3, {static_cast<std::uint8_t>(0x90 | deck), 11, static_cast<std::uint8_t>(k % 2 ? 127 : 0)}});
    }
    RemoteState remote;
    FeedbackDecoder decoder;
    for (auto _ : state) {
        for (const MidiEvent& e : events) decoder.apply(e, remote, 1.0);
        benchmark::DoNotOptimize(remote);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(events.size()));
}
BENCHMARK(BM_FeedbackDecode);

} // namespace
