// A load reads the analysis kept for its file on its own thread, straight from the library
// file: only for the file as it was analysed (size and time), only of the analyser's version,
// never from a library it would have to make; and an analysis of a file that changed while it
// was analysed is not kept.

#include "LibraryFixtures.h"
#include "MainQueue.h"

#include "library/AnalysisAdapter.h"
#include "library/AnalysisBlob.h"
#include "library/KeptAnalysis.h"
#include "library/LibraryService.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <sys/stat.h>
#include <sys/time.h>

namespace padloom::library {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

class KeptAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeWav(file, 3.0, "Kept", "Someone", 330);
        wave = TrackLoader::load(file).wave;
    }

    std::unique_ptr<LibraryService> start() {
        LibraryService::Options o;
        o.databaseFile = db;
        o.firstFolders = {};
        o.post = queue.poster();
        o.scanOnStart = false;
        return std::make_unique<LibraryService>(std::move(o));
    }

    // Keeps the analysis through the service as a finished load does, with the stamp the load
    // began with.
    void keep(std::optional<FileStamp> readAs) {
        auto s = start();
        s->storeAnalysis(file, wave, readAs);
        s->flush();
    }

    static void setTime(const fs::path& f, long seconds) {
        const timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(f.c_str(), times), 0);
    }

    TempFolder dir;
    fs::path file = dir / "music/kept.wav";
    fs::path db = dir / "data/library.db";
    WaveformPtr wave;
    test::MainQueue queue;
};

TEST_F(KeptAnalysisTest, TheAnalysisKeptForTheFileAsItIsComesBackWhole) {
    keep(fileStamp(file));
    const KeptAnalysis kept = readKeptAnalysis(db, file, 100);
    ASSERT_TRUE(kept.wave);
    EXPECT_EQ(kept.stamp, fileStamp(file));
    EXPECT_EQ(kept.wave->count, wave->count);
    EXPECT_EQ(kept.wave->analysed, kept.wave->duration) << "the whole waveform at once";
    EXPECT_DOUBLE_EQ(kept.wave->duration, wave->duration);
    EXPECT_EQ(kept.wave->bpm, wave->bpm);
    EXPECT_EQ(kept.wave->firstBeat, wave->firstBeat);
    EXPECT_EQ(kept.wave->gain, wave->gain);
    ASSERT_EQ(kept.wave->low.size(), wave->low.size());
    float peak = 0, worst = 0;
    for (std::size_t i = 0; i < wave->low.size(); ++i) {
        peak = std::max(peak, wave->low[i]);
        worst = std::max(worst, std::abs(kept.wave->low[i] - wave->low[i]));
    }
    EXPECT_LE(worst, AnalysisBlob::quantisationStep(peak) * 1.01f);
}

TEST_F(KeptAnalysisTest, AChangedFileIsAnalysedAgain) {
    keep(fileStamp(file));
    ASSERT_TRUE(readKeptAnalysis(db, file, 100).wave);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"touched (a new time, the same size)", [&] { setTime(file, 1'000'000'000); }},
        {"rewritten longer", [&] { test::writeWav(file, 4.0, "Kept", "Someone", 330); }},
        {"gone", [&] { fs::remove(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const KeptAnalysis kept = readKeptAnalysis(db, file, 100);
        EXPECT_FALSE(kept.wave);
        EXPECT_EQ(kept.stamp, fileStamp(file));
    }
}

TEST_F(KeptAnalysisTest, AnAnalysisOfAFileThatChangedWhileItWasAnalysedIsNotKept) {
    const auto before = fileStamp(file);
    setTime(file, 1'200'000'000); // the file changed between the load's start and its end
    keep(before);
    EXPECT_FALSE(readKeptAnalysis(db, file, 100).wave);
    // Kept with the stamp of the file as it is, it is found.
    keep(fileStamp(file));
    EXPECT_TRUE(readKeptAnalysis(db, file, 100).wave);
}

TEST_F(KeptAnalysisTest, AnotherAnalyserVersionOrADamagedEntryIsNotUsed) {
    keep(fileStamp(file));
    {
        auto store = test::openStore(db);
        const auto id = store.trackIdForPath(file);
        ASSERT_TRUE(id);
        Statement(store.db(), "UPDATE analysis SET analyzer_version = ?2 WHERE track_id = ?1")
            .bind(1, *id).bind(2, std::int64_t{kAnalyzerVersion + 1}).run();
    }
    EXPECT_FALSE(readKeptAnalysis(db, file, 100).wave);
    {
        auto store = test::openStore(db);
        const auto id = store.trackIdForPath(file);
        // An entry of this version whose bands are shorter than the track says.
        StoredAnalysis cut = toStored(*wave);
        cut.low.resize(cut.low.size() / 2);
        store.storeAnalysis(*id, kAnalyzerVersion, cut);
    }
    EXPECT_FALSE(readKeptAnalysis(db, file, 100).wave);
}

TEST_F(KeptAnalysisTest, ALookupMakesNoLibrary) {
    const KeptAnalysis kept = readKeptAnalysis(db, file, 100);
    EXPECT_FALSE(kept.wave);
    EXPECT_TRUE(kept.stamp);
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db.parent_path()));
}

} // namespace
} // namespace padloom::library
