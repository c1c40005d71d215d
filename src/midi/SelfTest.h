#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace padloom::midi {

/// The MIDI loop-back test of `padloom --midi-selftest`: opens the virtual source exactly as
/// the application does, listens to it from a second client named "Padloom self-test" as
/// another program would, sends three fixed messages and checks that they arrive unchanged.
/// Writes its report to `out`; true when the test passed. main thread only
bool selfTest(std::ostream& out);

/// The messages the self-test sends, as they must arrive: three bytes per word.
const std::vector<std::uint32_t>& selfTestExpected();
/// The report line of what arrived: "received: " and each word's low 24 bits in hex.
std::string receivedLine(const std::vector<std::uint32_t>& words);
/// The verdict: a source was connected and exactly the expected words arrived, in order.
bool selfTestPassed(bool connected, const std::vector<std::uint32_t>& words);

} // namespace padloom::midi
