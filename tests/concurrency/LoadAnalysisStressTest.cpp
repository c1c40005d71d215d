// Many short files loaded onto both decks at once while two busy threads share the loaders'
// two cores: every load must end with the whole analysis the file gives on its own
// (--analyze), however the decoder and the main thread interleave.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "support/PrivateLibrary.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace padloom {
namespace {

struct Analysis {
    std::optional<double> bpm;
    double firstBeat = 0;
    double duration = 0;
};

// What `padloom --analyze` prints for a file.
Analysis analyzed(const std::filesystem::path& file) {
    const std::string command = test::privateLibraryPrefix(test::processLibraryHome()) + "DISPLAY= WAYLAND_DISPLAY= '" +
                                std::string(PADLOOM_BINARY) + "' --analyze '" +
                                file.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        ::pclose(pipe);
    }
    const auto line = nlohmann::json::parse(out);
    Analysis a;
    if (!line["bpm"].is_null()) a.bpm = line["bpm"].get<double>();
    a.firstBeat = line["firstBeat"].get<double>();
    a.duration = line["duration"].get<double>();
    return a;
}

// Restricts this process to two of the cores it may use, and keeps them busy.
class TwoBusyCores {
public:
    TwoBusyCores() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        sched_setaffinity(0, sizeof two, &two);
        for (int i = 0; i < 2; ++i)
            spinners_.emplace_back([this] {
                pin();
                volatile unsigned x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~TwoBusyCores() {
        stop_.store(true);
        for (auto& t : spinners_) t.join();
        sched_setaffinity(0, sizeof saved_, &saved_);
    }

private:
    void pin() {
        // Threads started later inherit the main thread's mask; these two set their own.
        cpu_set_t mask;
        sched_getaffinity(0, sizeof mask, &mask);
        pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
    }
    cpu_set_t saved_{};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

TEST(LoadAnalysisStressTest, EveryLoadOnBothDecksEndsWithTheFilesWholeAnalysis) {
    const auto dir = std::filesystem::temp_directory_path() / ("padloom-stress-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Click tracks of 10 to 12 s at four tempi, as MP3 and FLAC.
    std::vector<std::filesystem::path> files;
    const struct {
        int bpm;
        double seconds;
        const char* ext;
    } kinds[] = {{120, 10, "mp3"}, {128, 11, "flac"}, {100, 12, "mp3"}, {140, 10.5, "flac"}};
    for (const auto& k : kinds) {
        const auto file = dir / ("clicks-" + std::to_string(k.bpm) + "." + k.ext);
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='if(lt(mod(t," + std::to_string(60.0 / k.bpm) +
            "),0.01),0.8*sin(2*PI*1000*t),0)':s=44100:d=" + std::to_string(k.seconds) + "\" '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        files.push_back(file);
    }
    std::map<std::filesystem::path, Analysis> expected;
    for (const auto& file : files) {
        expected[file] = analyzed(file);
        ASSERT_TRUE(expected[file].bpm) << file;
    }

    test::QueueExecutor executor;
    AppModel::Services services;
    services.executor = &executor;
    services.loadFile = [](const std::string& path, const LoadProgress& progress) {
        return TrackLoader::load(path, progress);
    };
    auto model = AppModel::create(false, std::move(services));
    {
        TwoBusyCores busy;
        constexpr int kRounds = 16;
        for (int round = 0; round < kRounds; ++round) {
            const auto& left = files[static_cast<std::size_t>(round) % files.size()];
            const auto& right = files[static_cast<std::size_t>(round + 1) % files.size()];
            model->load(left.string(), 0);
            model->load(right.string(), 1);
            const auto settled = [&](int d) {
                const Deck& D = model->deck(d);
                return !D.loading && D.track && !D.filling() && !D.analysing;
            };
            // The main thread takes posted work once a frame, as the window's frame clock runs
            // it, at the pace of a slow frame on a busy machine: a short file's decoder is often
            // through before its track reaches the deck. The deadline guards against a hang only.
            constexpr auto kFrame = std::chrono::milliseconds(50);
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            auto frame = std::chrono::steady_clock::now();
            while (!(settled(0) && settled(1)) && std::chrono::steady_clock::now() < guard) {
                frame += kFrame;
                std::this_thread::sleep_until(frame);
                executor.drain();
                model->frame({1440, 900}, std::chrono::duration<double>(frame.time_since_epoch()).count());
            }
            ASSERT_TRUE(settled(0) && settled(1)) << "round " << round;
            for (int d = 0; d < 2; ++d) {
                SCOPED_TRACE("round " + std::to_string(round) + ", deck " + std::to_string(d + 1));
                const Deck& D = model->deck(d);
                const Analysis& want = expected[d == 0 ? left : right];
                EXPECT_FALSE(D.error);
                EXPECT_EQ(D.bpm(), want.bpm);
                EXPECT_DOUBLE_EQ(D.wave->firstBeat, want.firstBeat);
                EXPECT_DOUBLE_EQ(D.wave->duration, want.duration);
                EXPECT_DOUBLE_EQ(D.wave->analysed, D.wave->duration);
            }
        }
    }
    model.reset();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace padloom
