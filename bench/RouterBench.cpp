// Ten fingers moving at once on knobs, sliders and platters: the cost of one `moved` event
// through the router and the model it drives.
#include "core/AppModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace padloom {
namespace {

using Kind = TouchRouter::Kind;

LoadedTrack silentTrack(double seconds) {
    constexpr double kRate = 44100;
    auto buffer = std::make_shared<TrackBuffer>(static_cast<std::int64_t>(seconds * kRate), kRate);
    auto wave = std::make_shared<Waveform>();
    wave->duration = seconds;
    wave->bpm = 120.0;
    return {buffer, wave, "Bench", "Bench"};
}

void BM_RouterMoves(benchmark::State& state) {
    double clock = 10;
    AppModel::Services services;
    services.uptime = [&] { return clock; };
    auto model = AppModel::create(false, std::move(services));
    model->install(0, silentTrack(60));
    model->install(1, silentTrack(60));
    model->frame({1440, 900}, 7e8);
    const Layout& l = model->layout();
    const auto& d0 = l.decks[0];
    const auto& d1 = l.decks[1];
    TouchRouter& router = model->router();

    // Where each finger lands. Far enough apart in time that only the pair above and below
    // deck 1's EQ mid grips; the rest dial, slide or scratch on their own.
    const std::vector<Point> landings = {
        d0.jogCenter + Vec{50, 0},                  // platter
        d1.jogCenter + Vec{-50, 0},                 // platter
        d0.knobCenters[0],                          // dial
        d0.knobCenters[3],                          // dial
        {d0.faderSlot.minX(), d0.faderSlot.midY()}, // fader
        {d1.tempoSlot.minX(), d1.tempoSlot.midY()}, // tempo
        {l.crossSlot.midX(), l.crossSlot.minY()},   // crossfader
        {d1.faderSlot.minX(), d1.faderSlot.midY()}, // fader
        d1.knobCenters[0],                          // grip, first finger
        d1.knobCenters[2],                          // grip, second finger
    };
    for (std::size_t i = 0; i < landings.size(); ++i) {
        clock += i + 1 == landings.size() ? 0.05 : 0.5;
        router.began(TouchId::finger(static_cast<std::int64_t>(i)), landings[i], clock,
                     Kind::finger);
    }
    if (router.grips().size() != 1) {
        state.SkipWithError("the fingers did not land as planned");
        return;
    }

    // Each finger circles its landing point, one way for a turn and back the other way, so
    // that knobs and sliders swing to and fro instead of resting at a limit.
    constexpr int kStepsPerTurn = 48;
    constexpr double kRadius = 12; // points
    long step = 0;
    std::size_t finger = 0;
    for (auto _ : state) {
        const long phase = step % (2 * kStepsPerTurn);
        const long along = phase < kStepsPerTurn ? phase : 2 * kStepsPerTurn - phase;
        const double a = 2 * std::numbers::pi * static_cast<double>(along) / kStepsPerTurn +
                         0.3 * static_cast<double>(finger);
        clock += 0.0005;
        router.moved(TouchId::finger(static_cast<std::int64_t>(finger)),
                     landings[finger] + Vec{kRadius * std::cos(a), kRadius * std::sin(a)}, clock);
        if (++finger == landings.size()) {
            finger = 0;
            ++step;
        }
    }
    state.counters["us_per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RouterMoves);

} // namespace
} // namespace padloom
