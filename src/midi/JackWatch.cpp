#include "midi/JackWatch.h"

#include <jack/jack.h>

#include <chrono>

namespace padloom::midi {
namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::unique_ptr<JackWatch> JackWatch::open() {
    std::unique_ptr<JackWatch> watch(new JackWatch);
    jack_status_t status{};
    auto* client = jack_client_open("Padloom watch", JackNoStartServer, &status);
    if (!client) return nullptr;
    watch->client_ = client;
    // libjack calls these from its own threads.
    jack_on_info_shutdown(
        client,
        [](jack_status_t, const char*, void* self) {
            static_cast<JackWatch*>(self)->shutDown_.store(true, std::memory_order_relaxed);
        },
        watch.get());
    jack_set_process_callback(
        client,
        [](jack_nframes_t, void* self) {
            static_cast<JackWatch*>(self)->cycles_.fetch_add(1, std::memory_order_relaxed);
            return 0;
        },
        watch.get());
    watch->lastProgress_ = now();
    if (jack_activate(client) != 0) return nullptr;
    return watch;
}

JackWatch::~JackWatch() {
    if (client_) jack_client_close(static_cast<jack_client_t*>(client_));
}

bool JackWatch::alive() {
    if (shutDown_.load(std::memory_order_relaxed)) return false;
    const double t = now();
    const std::uint64_t cycles = cycles_.load(std::memory_order_relaxed);
    if (cycles != seenCycles_) {
        seenCycles_ = cycles;
        lastProgress_ = t;
    }
    return t - lastProgress_ < kStallSeconds;
}

} // namespace padloom::midi
