// The threads of a parallel decode: the reading thread filing packets, the decoders taking
// them, the analysis following the published frames and a reader of the playing track. Under
// ThreadSanitizer any access outside the store's lock or before a publish is a reported race.
#include "tracks/PacketStore.h"
#include "tracks/TrackLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace padloom {
namespace {

namespace fs = std::filesystem;

std::uint8_t byteOf(int packet, int i) { return static_cast<std::uint8_t>(packet * 131 + i * 7); }

// One reading thread files packets of varying size in bursts while four decoders, one per
// quarter of the stream, take theirs in batches; each quarter's packets are released once its
// decoder is through, while the others still read packets that share its blocks. Every
// decoder sees every packet of its quarter, in order, with its bytes.
TEST(ParallelDecodeStressTest, DecodersTakeWhatTheReaderFilesWhileItReleases) {
    constexpr int kPackets = 3000;
    constexpr int kPieces = 4;
    const auto sizeOf = [](int j) { return 100 + (j * 7919) % 1500; };
    PacketStore store;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<bool> finished[kPieces] = {};
    std::vector<std::thread> decoders;
    for (int k = 0; k < kPieces; ++k) {
        decoders.emplace_back([&, k] {
            const std::int64_t first = store.firstOf(k, stop);
            std::vector<PacketStore::Entry> batch;
            std::unique_ptr<AVPacket, void (*)(AVPacket*)> carrier(av_packet_alloc(),
                                                                   [](AVPacket* p) { av_packet_free(&p); });
            std::int64_t j = first;
            while (store.take(j, stop, batch, 64)) {
                bool done = false;
                for (const PacketStore::Entry& e : batch) {
                    if (e.segment != k) {
                        done = true;
                        break;
                    }
                    const AVPacket* p = PacketStore::carry(e, carrier.get());
                    const int packet = static_cast<int>(e.start);
                    if (e.gone || packet != j || p->size != sizeOf(packet)) {
                        wrong.fetch_add(1);
                    } else {
                        for (int i = 0; i < p->size; ++i)
                            if (p->data[i] != byteOf(packet, i)) {
                                wrong.fetch_add(1);
                                break;
                            }
                    }
                    ++j;
                }
                if (done) break;
            }
            EXPECT_EQ(j, (k + 1) * kPackets / kPieces) << "piece " << k;
            finished[k].store(true);
        });
    }

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    bool releasedPiece[kPieces] = {};
    const auto releaseFinished = [&] {
        for (int k = 0; k < kPieces; ++k) {
            if (releasedPiece[k] || !finished[k].load()) continue;
            releasedPiece[k] = true;
            for (int j = k * kPackets / kPieces; j < (k + 1) * kPackets / kPieces; ++j) store.release(j);
        }
    };
    for (int j = 0; j < kPackets; ++j) {
        ASSERT_EQ(av_new_packet(packet.get(), sizeOf(j)), 0);
        for (int i = 0; i < packet->size; ++i) packet->data[i] = byteOf(j, i);
        store.add(*packet, j, 1, j * kPieces / kPackets);
        av_packet_unref(packet.get());
        if (j % (1 + j % 53) == 0) {
            store.flush();
            releaseFinished();
        }
    }
    store.finish();
    for (auto& d : decoders) d.join();
    releaseFinished();
    store.releaseBefore(kPackets);
    EXPECT_EQ(wrong.load(), 0);
}

// A whole-file load in pieces with the analysis beside it, while another thread reads every
// frame as soon as it is published: each equals the straight decode's, and the finished
// track is the straight decode.
TEST(ParallelDecodeStressTest, PublishedFramesAreFinalWhileThePiecesDecode) {
    char pattern[] = "/tmp/padloom-pdecode-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "long.mp3";
    // 64 s: long enough to be cut into pieces by the loader itself.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=220:d=64 -f lavfi -i anoisesrc=d=64:c=pink:a=0.2 "
        "-filter_complex amix=inputs=2 -ar 44100 -ac 2 -c:a libmp3lame -b:a 128k '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const TrackBufferPtr straight = TrackLoader::decode(file, 1);
    // Two cores of those allowed: the loader cuts the file into one piece per core it may
    // use, and this test leaves the others to the tests running beside it.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    std::atomic<TrackBuffer*> playing{nullptr};
    TrackBufferPtr keep;
    LoadProgress progress;
    progress.playable = [&](LoadedTrack track) {
        keep = track.buffer;
        playing.store(keep.get(), std::memory_order_release);
    };

    std::atomic<bool> loaded{false};
    std::atomic<std::int64_t> checked{0};
    std::atomic<int> mismatches{0};
    std::thread watcher([&] {
        TrackBuffer* buffer = nullptr;
        std::int64_t at = 0;
        while (!loaded.load(std::memory_order_acquire) || (buffer && at < buffer->frames())) {
            if (!buffer) buffer = playing.load(std::memory_order_acquire);
            if (!buffer) {
                std::this_thread::yield();
                continue;
            }
            const std::int64_t end = buffer->frames();
            for (; at < end; ++at)
                if (std::memcmp(&buffer->left[at], &straight->left[at], sizeof(float)) != 0 ||
                    std::memcmp(&buffer->right[at], &straight->right[at], sizeof(float)) != 0)
                    mismatches.fetch_add(1);
            checked.store(at);
            std::this_thread::yield();
        }
    });
    const LoadedTrack track = TrackLoader::load(file, progress);
    sched_setaffinity(0, sizeof allowed, &allowed);
    loaded.store(true, std::memory_order_release);
    watcher.join();
    fs::remove_all(dir);

    ASSERT_NE(keep, nullptr) << "the track was never handed out while loading";
    EXPECT_EQ(keep, track.buffer);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(checked.load(), straight->frames());
    ASSERT_EQ(track.buffer->frames(), straight->frames());
    const auto bytes = static_cast<std::size_t>(straight->frames()) * sizeof(float);
    EXPECT_EQ(std::memcmp(track.buffer->left, straight->left, bytes), 0);
    EXPECT_EQ(std::memcmp(track.buffer->right, straight->right, bytes), 0);
}

} // namespace
} // namespace padloom
