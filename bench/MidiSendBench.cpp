#include "core/MIDIOut.h"
#include "midi/RtMidiPort.h"

#include <benchmark/benchmark.h>

namespace padloom {
namespace {

// One controller-mode message through the real port, on whatever MIDI system is up: on ALSA
// this includes the per-message lookup of the through ports; on JACK it is a ring-buffer write.
void BM_MidiSend(benchmark::State& state) {
    auto port = midi::RtMidiPort::create();
    if (!port) {
        state.SkipWithError("no MIDI system (no ALSA sequencer, no JACK server)");
        return;
    }
    state.SetLabel(RtMidi::getApiName(port->api()));
    MIDIOut out(std::move(port));
    std::uint8_t value = 0;
    for (auto _ : state) {
        out.send(0xB0, 16, value);
        value = static_cast<std::uint8_t>((value + 1) & 0x7F);
    }
    state.counters["seconds_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Few iterations: JACK's ring buffer holds a few thousand messages per process cycle.
BENCHMARK(BM_MidiSend)->Iterations(2000);

} // namespace
} // namespace padloom
