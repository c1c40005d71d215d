#include "tracks/TrackAssembler.h"
#include "tracks/TrackLoadError.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

// Appends `total` frames in pieces of `piece`; left = i, right = -i.
TrackBufferPtr assemble(std::int64_t reserve, std::int64_t total, std::int64_t piece) {
    TrackAssembler a(48000, reserve);
    std::vector<float> l, r;
    for (std::int64_t at = 0; at < total; at += piece) {
        const std::int64_t n = std::min(piece, total - at);
        l.resize(static_cast<std::size_t>(n));
        r.resize(l.size());
        for (std::int64_t i = 0; i < n; ++i) {
            l[static_cast<std::size_t>(i)] = static_cast<float>(at + i);
            r[static_cast<std::size_t>(i)] = -static_cast<float>(at + i);
        }
        a.append(l.data(), r.data(), n);
    }
    EXPECT_EQ(a.frames(), total);
    return a.finish();
}

TEST(TrackAssembler, KeepsEveryFrameWhateverTheReserve) {
    struct Case {
        std::int64_t reserve, total, piece;
    };
    const std::int64_t block = TrackAssembler::kBlockFrames;
    for (const Case c : {Case{1000, 1000, 100}, Case{5000, 1000, 333}, Case{1000, 1001, 1152},
                         Case{0, 70000, 4096}, Case{10, 2 * block + 77, 65536},
                         Case{block, 3 * block + 5, block / 3}}) {
        SCOPED_TRACE(testing::Message() << c.reserve << " " << c.total << " " << c.piece);
        const auto b = assemble(c.reserve, c.total, c.piece);
        ASSERT_EQ(b->frames(), c.total);
        EXPECT_EQ(b->ref->frames, c.total);
        EXPECT_EQ(b->sampleRate, 48000);
        EXPECT_GE(b->capacity, c.total);
        for (std::int64_t i = 0; i < c.total; ++i) {
            ASSERT_EQ(b->left[i], static_cast<float>(i));
            ASSERT_EQ(b->right[i], -static_cast<float>(i));
        }
        // The guard frames after the last sample stay zero.
        for (std::int64_t g = 0; g < TrackBuffer::kGuardFrames; ++g) ASSERT_EQ(b->left[b->capacity + g], 0.0f);
    }
}

TEST(TrackAssembler, NothingAppendedMeansNoAudio) {
    TrackAssembler a(44100, 100);
    try {
        a.finish();
        FAIL();
    } catch (const TrackLoadError& e) {
        EXPECT_EQ(e.kind(), TrackLoadError::Kind::empty);
        EXPECT_STREQ(e.what(), "The file contains no audio.");
    }
}

} // namespace
} // namespace padloom
