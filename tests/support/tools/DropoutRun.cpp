// Counts the gaps in what a sound server plays, for the dropout figures of the audio
// outputs: plays a steady tone on both decks through the engine (PADLOOM_AUDIO_API picks the
// server) for the given seconds, or with --listen only listens while another program plays,
// and records the sink's monitor meanwhile (on JACK: the server's missed cycles). Prints one
// line: gaps heard, the longest, and the dropouts the engine itself counted.
// Usage: padloom-dropout-run SECONDS [--listen]
#include "output/AudioEngine.h"
#include "support/DeckDriver.h"
#include "support/PulseMonitorRecorder.h"
#include "support/TrackFactory.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace padloom;

namespace {

constexpr std::size_t kGapFrames = 16; // exact zeros in a row: a steady tone never has them

struct Gaps {
    int count = 0;
    std::size_t longest = 0;
};

// Runs of silence between the first and the last sound recorded.
Gaps gapsIn(const std::vector<float>& x) {
    Gaps g;
    std::size_t first = 0, last = x.size();
    while (first < x.size() && x[first] == 0.0f) ++first;
    while (last > first && x[last - 1] == 0.0f) --last;
    std::size_t run = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (x[i] == 0.0f) {
            ++run;
            continue;
        }
        if (run >= kGapFrames) ++g.count;
        g.longest = std::max(g.longest, run);
        run = 0;
    }
    return g;
}

std::atomic<int> jackXruns{0};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [--listen]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const bool listen = argc > 2 && std::strcmp(argv[2], "--listen") == 0;
    const char* api = std::getenv("PADLOOM_AUDIO_API");
    const bool jack = api && std::string(api) == "jack";
    constexpr double rate = 48000;

    std::unique_ptr<test::PulseMonitorRecorder> monitor;
    jack_client_t* watcher = nullptr;
    if (jack) {
        watcher = jack_client_open("padloom-xrun-count", JackNoStartServer, nullptr);
        if (!watcher) {
            std::fprintf(stderr, "no JACK server\n");
            return 1;
        }
        jack_set_xrun_callback(watcher, [](void*) { jackXruns.fetch_add(1); return 0; }, nullptr);
        jack_activate(watcher);
    } else {
        monitor = std::make_unique<test::PulseMonitorRecorder>("padloom-null.monitor", static_cast<unsigned>(rate),
                                                               static_cast<std::size_t>(rate * (seconds + 5)));
        if (!monitor->ok()) {
            std::fprintf(stderr, "cannot record padloom-null.monitor\n");
            return 1;
        }
        monitor->startRecording();
    }

    std::unique_ptr<AudioEngine> engine;
    TrackBufferPtr tone = test::makeTrack(static_cast<std::int64_t>(rate * (seconds + 10)), rate, test::sineTone(440, rate, 0.25));
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    if (!listen) {
        engine = std::make_unique<AudioEngine>();
        if (!engine->running()) {
            std::fprintf(stderr, "the engine did not start\n");
            return 1;
        }
        for (int d = 0; d < 2; ++d) {
            test::DeckDriver deck(engine->mixer()->deck(d));
            deck.load(tone.get());
            deck.play(true);
        }
    }
    while (std::chrono::steady_clock::now() < until) {
        if (engine) engine->poll(AudioEngine::monotonicNow());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (engine) engine->shutdown();
    const std::uint64_t counted = engine ? engine->dropouts() : 0;
    if (jack) {
        jack_client_close(watcher);
        std::printf("%s: %d missed cycles on the JACK server in %.0f s; the engine counted %llu\n",
                    listen ? "player" : "padloom", jackXruns.load(), seconds, static_cast<unsigned long long>(counted));
    } else {
        monitor->stopRecording();
        const Gaps g = gapsIn(monitor->recorded(0));
        std::printf("%s: %d gaps heard in %.0f s, the longest %.1f ms; the engine counted %llu\n",
                    listen ? "player" : "padloom", g.count, seconds, 1000.0 * static_cast<double>(g.longest) / rate,
                    static_cast<unsigned long long>(counted));
    }
    return 0;
}
