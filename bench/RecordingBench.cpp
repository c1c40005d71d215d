#include "dsp/MixerDSP.h"
#include "record/EncodedFile.h"
#include "tracks/DemoTracks.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace padloom {
namespace {

constexpr double kRate = 48000;
constexpr int kMinuteFrames = 60 * 48000;
constexpr std::size_t kBatch = 8192; // the writer's batch

// One minute of the master with both demo tracks playing, interleaved, as the ring holds it.
const std::vector<float>& minuteOfMaster() {
    static const std::vector<float> master = [] {
        MixerDSP mixer(kRate);
        const DemoTracks::Demo a = DemoTracks::nightDrive(), b = DemoTracks::scratchTool();
        const DemoTracks::Demo* demos[2] = {&a, &b};
        for (int d = 0; d < 2; ++d) {
            DeckShared& s = mixer.deck(d);
            s.track.store(demos[d]->buffer->ref, std::memory_order_release);
            s.trackSeq.store(1, std::memory_order_release);
            s.playing.store(true);
        }
        std::vector<float> out(2 * kMinuteFrames), l(256), r(256);
        for (int i = 0; i < kMinuteFrames; i += 256) {
            mixer.render(256, l.data(), r.data());
            for (int k = 0; k < 256; ++k) {
                out[2 * (i + k)] = l[k];
                out[2 * (i + k) + 1] = r[k];
            }
        }
        return out;
    }();
    return master;
}

// The writer's work for one minute of audio: converting, encoding and writing it to a file
// (in the temporary folder: the disk's own speed is not what is measured). The CPU column is
// the writer's CPU time per minute of audio; `MB_per_minute` the file's growth.
void encodeMinute(benchmark::State& state, RecordingFormat format) {
    const std::vector<float>& master = minuteOfMaster();
    const auto path = std::filesystem::temp_directory_path() / ("padloom-bench-recording." + std::string(format.extension()));
    for (auto _ : state) {
        std::filesystem::remove(path);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        std::string error;
        auto file = EncodedFile::open(fd, format, kRate, "2026-12-17", error);
        if (!file) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(kMinuteFrames); at += kBatch)
            file->write(master.data() + 2 * at, std::min(kBatch, static_cast<std::size_t>(kMinuteFrames) - at));
        file->finish();
        state.counters["MB_per_minute"] = static_cast<double>(file->bytes()) / 1e6;
    }
    std::filesystem::remove(path);
}

void BM_RecordFlac24(benchmark::State& s) { encodeMinute(s, {RecordingFormat::Container::flac, 24}); }
void BM_RecordFlac16(benchmark::State& s) { encodeMinute(s, {RecordingFormat::Container::flac, 16}); }
void BM_RecordWav24(benchmark::State& s) { encodeMinute(s, {RecordingFormat::Container::wav, 24}); }
BENCHMARK(BM_RecordFlac24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFlac16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWav24)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace padloom
