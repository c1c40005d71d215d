#pragma once
// The test's end of the socket that the PortMidi stand-in inside Mixxx connects to: records
// of four bytes (device, status, data 1, data 2) go to the stand-in's inputs, and whatever
// Mixxx writes to the probe's output comes back as raw MIDI bytes.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace padloom::test {

class StandInLink {
  public:
    /// The stand-in's inputs.
    enum Device : std::uint8_t { kPadloom = 0, kProbe = 1 };

    /// Listens on a Unix socket at `path`; `ok()` says whether that worked.
    explicit StandInLink(const std::filesystem::path& path);
    ~StandInLink();
    StandInLink(const StandInLink&) = delete;
    StandInLink& operator=(const StandInLink&) = delete;

    bool ok() const { return listenFd_ >= 0; }
    /// Takes the stand-in's connection if it has come; true once connected.
    bool connected();
    /// One message to one of the stand-in's inputs.
    bool send(Device device, const std::array<std::uint8_t, 3>& message);
    /// The text of the probe's answer to `question` (F0 7D question text F7), read until it
    /// is complete or `deadline` passes. Answers to other questions are dropped.
    std::optional<std::string> answer(int question, std::chrono::steady_clock::time_point deadline);
    /// What Mixxx wrote to our input since the last call, in order; reads what is waiting
    /// on the socket without blocking.
    std::vector<std::array<std::uint8_t, 3>> feedback();

  private:
    /// Reads once from the socket, waiting up to `millis`; false when nothing came.
    bool readSome(int millis);
    void absorb(const char* bytes, std::size_t n);
    int listenFd_ = -1;
    int linkFd_ = -1;
    std::string incoming_; // bytes from the probe's output not yet matched to a question
    std::vector<std::array<std::uint8_t, 3>> feedback_; // Mixxx's messages to our input
    std::array<std::uint8_t, 3> record_{}; // a feedback record cut by a read's end
    int recordLeft_ = 0;
};

} // namespace padloom::test
