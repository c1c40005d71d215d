#pragma once
// Records a PulseAudio source (a sink's monitor, on PulseAudio or PipeWire's PulseAudio
// service) into preallocated buffers on a thread of its own, with the time each piece arrived.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <time.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace padloom::test {

class PulseMonitorRecorder {
public:
    static constexpr unsigned kPieceFrames = 128;

    /// Opens `source` at `rate` Hz, stereo float, room for `capacity` frames.
    PulseMonitorRecorder(const std::string& source, unsigned rate, std::size_t capacity)
        : rate_(rate), left_(capacity), right_(capacity), stamps_(capacity / kPieceFrames + 1) {
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kPieceFrames * 8;
        int error = 0;
        simple_ = pa_simple_new(nullptr, "padloom-test", PA_STREAM_RECORD, source.c_str(), "monitor", &format,
                                nullptr, &attr, &error);
        if (simple_) thread_ = std::thread([this] { run(); });
    }
    ~PulseMonitorRecorder() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (simple_) pa_simple_free(simple_);
    }
    PulseMonitorRecorder(const PulseMonitorRecorder&) = delete;
    PulseMonitorRecorder& operator=(const PulseMonitorRecorder&) = delete;

    bool ok() const { return simple_ != nullptr; }
    unsigned rate() const { return rate_; }
    void startRecording() { recording_.store(true, std::memory_order_release); }
    void stopRecording() { recording_.store(false, std::memory_order_release); }
    std::vector<float> recorded(int channel) const {
        const auto& c = channel == 0 ? left_ : right_;
        const auto n = written_.load(std::memory_order_acquire);
        return {c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    /// CLOCK_MONOTONIC seconds at which recorded frame `frame` was read from the server.
    double timeOfFrame(std::size_t frame) const {
        const std::size_t piece = frame / kPieceFrames;
        if (piece >= stamps_.size()) return 0;
        return stamps_[piece] - static_cast<double>(kPieceFrames - 1 - frame % kPieceFrames) / rate_;
    }

private:
    void run() {
        float piece[kPieceFrames * 2];
        while (!stop_.load()) {
            int error = 0;
            if (pa_simple_read(simple_, piece, sizeof piece, &error) < 0) return; // server gone
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            if (!recording_.load(std::memory_order_acquire)) continue;
            const std::size_t at = written_.load(std::memory_order_relaxed);
            if (at + kPieceFrames > left_.size()) continue;
            for (unsigned i = 0; i < kPieceFrames; ++i) {
                left_[at + i] = piece[2 * i];
                right_[at + i] = piece[2 * i + 1];
            }
            stamps_[at / kPieceFrames] = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
            written_.store(at + kPieceFrames, std::memory_order_release);
        }
    }

    unsigned rate_;
    pa_simple* simple_ = nullptr;
    std::vector<float> left_, right_;
    std::vector<double> stamps_;
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> recording_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace padloom::test
