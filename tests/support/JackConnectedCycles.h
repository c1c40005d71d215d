#pragma once
// The connect-and-wait of the tests' own JACK clients: a connection made with jack_connect
// carries data only from a later cycle on, so a message written before goes nowhere, as on
// any JACK server. The client counts the cycles that ran with its port connected, and the
// connecting side waits for two of them (the first may have begun before the connection).

#include "support/WaitUntil.h"

#include <jack/jack.h>

#include <atomic>
#include <string>

namespace padloom::test {

class JackConnectedCycles {
  public:
    /// Counts this cycle if `port` is connected. // audio thread only
    void count(jack_port_t* port) noexcept {
        if (jack_port_connected(port) > 0) cycles_.fetch_add(1, std::memory_order_release);
    }
    /// Connects `source` to `destination` through `client`, then waits until two cycles have
    /// run with the connection; false when either failed.
    bool connect(jack_client_t* client, const std::string& source, const std::string& destination) {
        if (!client || jack_connect(client, source.c_str(), destination.c_str()) != 0) return false;
        return waitUntil([&] { return cycles_.load(std::memory_order_acquire) >= 2; });
    }

  private:
    std::atomic<int> cycles_{0};
};

} // namespace padloom::test
