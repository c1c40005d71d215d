#include "jack/JackLibrary.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace padloom {
namespace {

// Raised each time libjack reclaims the clients of a dead server. libjack announces it through
// its error function, on the thread that opens the new client, before it frees anything.
std::atomic<std::uint64_t> reclaims{0};

void onJackError(const char* message) {
    if (message && std::strstr(message, "clients are still allocated"))
        reclaims.fetch_add(1, std::memory_order_acq_rel);
}

void quiet(const char*) {}

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&onJackError);
        jack_set_info_function(&quiet);
    });
}

} // namespace

jack_client_t* JackLibrary::open(const char* name, std::uint64_t& generation) {
    install();
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    // Read after the open: a reclaim during this very open freed only older clients.
    generation = reclaims.load(std::memory_order_acquire);
    return client;
}

void JackLibrary::close(jack_client_t* client, std::uint64_t generation) {
    if (client && !reclaimed(generation)) jack_client_close(client);
}

bool JackLibrary::reclaimed(std::uint64_t generation) {
    return reclaims.load(std::memory_order_acquire) != generation;
}

} // namespace padloom
