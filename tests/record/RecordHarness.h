#pragma once
// A recording driven by hand: the test renders the mixer through a render gate with the tap
// behind it, as an output stream's callback would, and keeps what it rendered.

#include "dsp/RenderGate.h"
#include "record/Recorder.h"
#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace padloom::test {

constexpr double kRecordRate = 48000;

/// Deterministic noise at `level`, different per `seed`.
inline TrackBufferPtr noise(double seconds, std::uint32_t seed, double level = 0.6) {
    std::uint32_t state = seed;
    return makeTrack(static_cast<std::int64_t>(kRecordRate * seconds), kRecordRate, [&](std::int64_t, int) {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * level;
    });
}

/// A fresh folder under the test's temporary directory.
inline std::filesystem::path freshFolder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("padloom-record-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

/// A fixed start time, so names are known.
inline std::tm startTime(int second = 33) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 21;
    t.tm_min = 4;
    t.tm_sec = second;
    return t;
}

struct RecordHarness {
    MixerDSP mixer{kRecordRate};
    RecordTap tap;
    RenderGate gate{mixer, &tap};
    std::uint32_t token = gate.newToken();
    std::vector<float> left, right; // everything rendered while recording

    RecordHarness() { gate.open(token); }

    /// Renders `frames` in blocks of `block` and keeps them.
    void render(int frames, int block = 256) {
        std::vector<float> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            gate.render(token, n, l.data(), r.data());
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
        }
    }
};

/// Waits (polling the status, no fixed sleep) until `done(status)` holds or 30 s pass.
template <class F> bool waitFor(const Recorder& recorder, F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done(recorder.status())) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace padloom::test
