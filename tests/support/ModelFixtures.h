#pragma once
// Builders shared by the model tests: synthetic tracks with a known tempo, a main-thread
// executor the test drains itself, and a recorder of sent MIDI bytes.

#include "core/AppModel.h"
#include "core/Executor.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace padloom::test {

/// A track of `seconds` at `sampleRate`, filled by `sample(frame)` (silence by default), with
/// an analysis that reports `bpm` and `firstBeat`.
inline LoadedTrack makeTrack(double seconds, double sampleRate = 44100,
                             std::optional<double> bpm = 120.0, double firstBeat = 0.0,
                             std::function<float(std::int64_t)> sample = {},
                             std::string title = "Test") {
    const auto frames = static_cast<std::int64_t>(seconds * sampleRate);
    auto buffer = std::make_shared<TrackBuffer>(frames, sampleRate);
    if (sample) {
        for (std::int64_t i = 0; i < frames; ++i) buffer->left[i] = buffer->right[i] = sample(i);
    }
    auto wave = std::make_shared<Waveform>();
    wave->duration = static_cast<double>(frames) / sampleRate;
    wave->bpm = bpm;
    wave->firstBeat = firstBeat;
    wave->gain = 1.0f;
    return LoadedTrack{buffer, wave, std::move(title), "Artist"};
}

/// A click at every beat of `bpm` from `firstBeat`, 5 ms long, full scale.
inline std::function<float(std::int64_t)> clicks(double bpm, double sampleRate, double firstBeat = 0) {
    return [=](std::int64_t i) {
        const double t = static_cast<double>(i) / sampleRate - firstBeat;
        if (t < 0) return 0.0f;
        const double beat = 60.0 / bpm;
        return std::fmod(t, beat) < 0.005 ? 0.9f : 0.0f;
    };
}

/// Collects posted work; the test runs it on its own thread with drain().
class QueueExecutor : public Executor {
public:
    void post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
            ++posts_;
        }
        posted_.notify_all();
    }
    /// How many pieces of work were posted since creation.
    int posts() {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    /// Runs everything posted so far; returns how many ran.
    int drain() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (auto& fn : work) fn();
        return static_cast<int>(work.size());
    }
    /// Runs posted work as it arrives until `done()` holds; false if it still does not after
    /// `guardSeconds` (a generous guard for loaded machines, not a timing).
    bool drainUntil(const std::function<bool()>& done, double guardSeconds = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::unique_lock lock(mutex_);
            posted_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !queue_.empty(); });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
    int posts_ = 0;
};

/// Records every message the model sends, as "90 0B 7F".
struct SentMessages {
    std::vector<std::string> list;
    void attach(AppModel& model) {
        auto previous = model.midi().onSend;
        model.midi().onSend = [this, previous](const std::array<std::uint8_t, 3>& m) {
            if (previous) previous(m);
            char text[16];
            std::snprintf(text, sizeof text, "%02X %02X %02X", m[0], m[1], m[2]);
            list.emplace_back(text);
        };
    }
};

} // namespace padloom::test
