// The snapshot command end to end: the real program writes a PNG, and the picture is probed
// at geometry the surface layout defines.
#include "GuiApp.h"
#include "core/Layout.h"
#include "support/PrivateLibrary.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace padloom {
namespace {

namespace fs = std::filesystem;

constexpr double kScale = 2;

struct SnapRun {
    int status = -1;
    std::string err;
    QImage image;
};

// Runs `padloom --snapshot PATH ARGS...` with the offscreen platform and no display.
SnapRun snapshot(const std::string& path, const std::string& args) {
    const fs::path errFile =
        fs::temp_directory_path() / ("padloom-snap-err-" + std::to_string(getpid()));
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen " +
                            test::privateLibraryPrefix(test::processLibraryHome()) + "'" +
                            std::string(PADLOOM_BINARY) + "' --snapshot '" + path + "' " + args +
                            " 2>'" + errFile.string() + "'";
    SnapRun run;
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (std::FILE* f = std::fopen(errFile.c_str(), "rb")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            run.err.append(buf, n);
        std::fclose(f);
    }
    fs::remove(errFile);
    if (run.status == 0)
        run.image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
    return run;
}

class Snapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensureGuiApp();
        dir_ = fs::temp_directory_path() /
               ("padloom-snap-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    SnapRun take(const std::string& args) {
        SnapRun run = snapshot((dir_ / "out.png").string(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    }

    // The pixel at point p of a picture drawn at scale 2.
    static QColor at(const QImage& img, Point p) {
        return img.pixelColor(static_cast<int>(p.x * kScale), static_cast<int>(p.y * kScale));
    }
    static bool near(const QColor& a, const QColor& b, int tol = 3) {
        return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
               std::abs(a.blue() - b.blue()) <= tol;
    }
    // Whether some pixel of the rectangle r (points) is within tol of c.
    static bool anyNear(const QImage& img, const Rect& r, const QColor& c, int tol = 6) {
        for (int y = static_cast<int>(r.minY() * kScale); y < static_cast<int>(r.maxY() * kScale);
             ++y) {
            for (int x = static_cast<int>(r.minX() * kScale);
                 x < static_cast<int>(r.maxX() * kScale); ++x) {
                if (near(img.pixelColor(x, y), c, tol)) return true;
            }
        }
        return false;
    }

    fs::path dir_;
    const Layout L{Size{1440, 900}, 1.6, false};
};

const QColor kBg(14, 15, 17), kGlass(28, 29, 33), kPart(38, 40, 45), kPanel(21, 22, 26),
    kWell(9, 9, 11);
const QColor kPlay(65, 217, 138), kInk2(163, 166, 173), kWaveLow(47, 107, 255),
    kWhite(255, 255, 255);
const std::array<QColor, 2> kDeck{QColor(77, 166, 255), QColor(255, 139, 61)};

TEST_F(Snapshot, DefaultPictureShowsTheFinishedSurface) {
    const SnapRun run = take("");
    ASSERT_EQ(run.image.width(), 2880);
    ASSERT_EQ(run.image.height(), 1800);
    const QImage& img = run.image;
    EXPECT_TRUE(near(at(img, {6, 250}), kBg));
    EXPECT_TRUE(near(at(img, {L.surface.midX(), L.surface.minY() + 5}), kGlass));
    for (int d = 0; d < 2; ++d) {
        const auto& D = L.decks[d];
        const Point c = D.jogCenter;
        const double r = D.jogRadius;
        EXPECT_TRUE(anyNear(img, {c.x - 0.1 * r, c.y - 0.15 * r, 0.2 * r, 0.2 * r}, kDeck[d])) << d;
        // Both decks play: the PLAY ring is lit green on its right edge.
        const Point play = D.buttons[1];
        const double rr = D.buttonRadius - 1.5;
        EXPECT_TRUE(anyNear(img, {play.x + rr - 1, play.y - 1, 2, 2}, kPlay, 20)) << d;
    }
    // Pad mode: the pad pill is outlined, not filled, and a finger marker sits on platter 2.
    EXPECT_FALSE(near(at(img, {L.padPill.maxX() - 45, L.padPill.midY()}), kPart));
    const auto& j = L.decks[1];
    EXPECT_TRUE(anyNear(
        img,
        {j.jogCenter.x + 0.45 * j.jogRadius + 12, j.jogCenter.y - 0.3 * j.jogRadius + 16, 4, 4},
        kWhite, 25));
}

TEST_F(Snapshot, LoopRegionIsGreenOnDeckOnesLaneOnly) {
    const QImage img = take("").image;
    const auto greenColumns = [&](const Rect& lane) {
        int n = 0;
        for (double x = lane.minX() + 41; x < lane.maxX() - 6; x += 0.5) {
            if (near(at(img, {x, lane.minY() + 2}), kPlay, 10) &&
                near(at(img, {x, lane.maxY() - 2}), kPlay, 10))
                ++n;
        }
        return n;
    };
    EXPECT_GE(greenColumns(L.lanes[0]), 2); // the loop's two edges
    EXPECT_EQ(greenColumns(L.lanes[1]), 0);
}

TEST_F(Snapshot, MouseModeHasNoPadPillOutlineNorMarkers) {
    const QImage img = take("--mouse --grip --keys --teach").image;
    EXPECT_TRUE(near(at(img, {L.padPill.maxX() - 45, L.padPill.midY()}), kPart));
    EXPECT_TRUE(near(at(img, {6, 250}), kBg)); // no key sheet dimming
    const auto& j = L.decks[1];
    EXPECT_FALSE(anyNear(
        img,
        {j.jogCenter.x + 0.45 * j.jogRadius + 12, j.jogCenter.y - 0.3 * j.jogRadius + 16, 4, 4},
        kWhite, 25));
}

TEST_F(Snapshot, GripShowsTwoFingersAndTheActiveFilterKnob) {
    const QImage img = take("--grip").image;
    const auto& D = L.decks[0];
    const Point c = D.knobCenters[3];
    const double u = L.unit;
    // The last move turned the fingers by 0.48 rad about the knob.
    const double d = 0.1 * u, e = -0.05 * u, a = 0.48;
    const Point f4{c.x + d * std::cos(a) - e * std::sin(a),
                   c.y + d * std::sin(a) + e * std::cos(a)};
    const Point f3{2 * c.x - f4.x, 2 * c.y - f4.y};
    EXPECT_TRUE(anyNear(img, {f4.x - 2, f4.y - 2, 4, 4}, kWhite, 25));
    EXPECT_TRUE(anyNear(img, {f3.x - 2, f3.y - 2, 4, 4}, kWhite, 25));
    // The active ring at R + 1 in deck 1's accent, below the knob.
    EXPECT_TRUE(anyNear(img, {c.x - 1, c.y + D.knobRadius, 2, 2.5}, kDeck[0], 12));
}

TEST_F(Snapshot, ControllerModeShowsTheMidiTextsInsteadOfWaveforms) {
    const QImage img = take("--controller").image;
    for (const Rect& lane : L.lanes) {
        EXPECT_TRUE(anyNear(img, {lane.minX() + 54, lane.midY() - 8, 60, 16}, kInk2, 30));
        EXPECT_FALSE(anyNear(img, {lane.minX() + 41, lane.minY(), lane.width() - 41, lane.height()},
                             kWaveLow, 8));
    }
    // The overview well stays empty.
    const Rect& O = L.decks[0].overview;
    EXPECT_TRUE(near(at(img, {O.midX(), O.midY()}), kWell));
}

TEST_F(Snapshot, KeySheetDimsTheSurfaceUnderItsCard) {
    const QImage img = take("--keys").image;
    EXPECT_TRUE(near(at(img, {6, 250}), QColor(7, 7, 8), 2));
    const double H = 19 * 15 + 180;
    const double x = (1440 - 520) / 2.0, y = (900 - H) / 2;
    EXPECT_TRUE(near(at(img, {x + 260, y + H - 10}), kPanel));
    EXPECT_TRUE(near(at(img, {x - 10, y + H / 2}), QColor(14, 14, 16), 16)); // dimmed glass
}

// Where the Teach card of the default canvas puts its parts.
struct TeachCard {
    Rect K;            // the card: both lanes
    double x0, cw, xr; // left column, its width, the step list's x
    Rect visual;       // the square of the step's large visual
    double pipWidth;   // one of the five pips
    double rowY(int i) const { return K.minY() + 14 + (K.height() - 28) / 5 * (i + 0.5); }
    Point pip(int i, double along) const {
        return {x0 + i * (pipWidth + 4) + along * pipWidth, K.minY() + 34};
    }
};

TeachCard teachCard(const Layout& L) {
    TeachCard c;
    const Rect& a = L.lanes[0];
    const Rect& b = L.lanes[1];
    c.K = {a.minX(), a.minY(), a.width(), b.maxY() - a.minY()};
    c.x0 = c.K.minX() + 24;
    c.cw = std::min(0.3 * c.K.width(), 340.0);
    c.xr = c.K.maxX() - 330;
    const double vs = c.K.height() - 20;
    const double vcx = (c.x0 + c.cw + c.xr) / 2;
    c.visual = {vcx - vs / 2, c.K.minY() + 10, vs, vs};
    c.pipWidth = (c.cw - 16) / 5;
    return c;
}

const QColor kHairline(43, 45, 51), kInk(237, 237, 239);

TEST_F(Snapshot, TeachAtItsFirstStepShowsATwistInProgress) {
    const QImage img = take("--teach --teach-steps 0").image;
    const TeachCard c = teachCard(L);
    ASSERT_GT(c.xr, c.x0 + c.cw + c.visual.width() + 40); // the step list has room
    // The card covers both lanes: no waveform shows through.
    EXPECT_TRUE(near(at(img, {c.K.minX() + 10, c.K.midY()}), kPanel));
    EXPECT_FALSE(anyNear(
        img, {c.K.minX() + 41, c.K.minY() + 4, c.x0 + c.cw - c.K.minX() - 41, c.K.height() - 8},
        kWaveLow, 8));
    // A span of 1.2 rad fills the first pip about half-way (1.2 of 3π/4) in ink2.
    EXPECT_TRUE(near(at(img, c.pip(0, 0.2)), kInk2, 6));
    EXPECT_TRUE(near(at(img, c.pip(0, 0.8)), kHairline, 6));
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(near(at(img, c.pip(i, 0.5)), kHairline, 6)) << i;
    // Step list: the current step's ring and dot, every other step an empty ring.
    EXPECT_TRUE(near(at(img, {c.xr + 6, c.rowY(0)}), kInk, 10));
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(near(at(img, {c.xr + 6, c.rowY(i)}), kPanel, 4)) << i;
    // The twist visual: a knob body in the middle of its square.
    EXPECT_TRUE(
        near(at(img, {c.visual.midX() + 0.1 * c.visual.width(), c.visual.midY() - 8}), kPart, 4));
    // The touched FILTER knob's guide is solid ink at 0.55 over the glass.
    const Point filter = L.decks[0].knobCenters[3];
    const double guide = 1.72 * L.decks[0].knobRadius;
    EXPECT_TRUE(
        anyNear(img, {filter.x - guide - 1, filter.y - 1, 2, 2}, QColor(143, 143, 145), 14));
}

TEST_F(Snapshot, TeachAfterFiveStepsShowsEveryStepLockedAndTheFinalKeys) {
    const QImage img = take("--teach --teach-steps 5").image;
    const TeachCard c = teachCard(L);
    // 0.3 s after the last lock-in every pip has filled green.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(near(at(img, c.pip(i, 0.1)), kPlay, 8)) << i;
        EXPECT_TRUE(near(at(img, c.pip(i, 0.9)), kPlay, 8)) << i;
        // A green disc with a tick for every step.
        EXPECT_TRUE(near(at(img, {c.xr + 6, c.rowY(i) - 3.5}), kPlay, 12)) << i;
    }
    // The done visual: the "return" chip is filled with ink.
    const double chipX = c.visual.midX() - 110, chipY = c.visual.midY() - 38;
    EXPECT_TRUE(near(at(img, {chipX + 4, chipY - 8}), kInk, 4));
    // The guide on the FILTER knob is gone at done.
    const Point filter = L.decks[0].knobCenters[3];
    const double guide = 1.72 * L.decks[0].knobRadius;
    EXPECT_TRUE(near(at(img, {filter.x - guide, filter.y}), kGlass, 3));
}

TEST_F(Snapshot, TeachLeftAtRestKeepsTheRestStepOpen) {
    // The picture's own frame ticks the router once more; a rest pose held 1.3 s must not
    // lock in on that tick.
    const QImage img = take("--teach --teach-steps 4").image;
    const TeachCard c = teachCard(L);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(at(img, c.pip(i, 0.5)), kPlay, 8)) << i;
    EXPECT_TRUE(near(at(img, c.pip(4, 0.3)), kInk2, 6)); // 1.3 s of 2 s
    EXPECT_TRUE(near(at(img, c.pip(4, 0.9)), kHairline, 6));
    EXPECT_TRUE(near(at(img, {c.xr + 6, c.rowY(4)}), kInk, 10)); // current, not ticked
}

TEST_F(Snapshot, TeachNeedsPadModeAndAStartedFlow) {
    const TeachCard c = teachCard(L);
    // Without --teach the step count poses nothing; with --mouse there is no Teach at all.
    for (const char* args :
         {"--teach-steps 3", "--mouse --teach --teach-steps 5", "--teach --teach-steps x"}) {
        const QImage img = take(args).image;
        const bool card = near(at(img, {c.K.minX() + 10, c.K.midY()}), kPanel);
        EXPECT_EQ(card, std::string(args) == "--teach --teach-steps x") << args;
        if (card) {
            EXPECT_TRUE(near(at(img, c.pip(0, 0.1)), kHairline, 6)) << args; // nothing posed
        }
    }
}

TEST_F(Snapshot, SizeOptionsAndTheOverlayVariant) {
    const struct {
        const char* args;
        int width, height;
    } cases[] = {
        {"--size 800", 2880, 1800},
        {"--size 800 abc", 2880, 1800},
        {"--size 800 600", 1600, 1200},
        {"--overlay --size 800 600", 2000, 1350},
    };
    for (const auto& c : cases) {
        const SnapRun run = take(c.args);
        EXPECT_EQ(run.image.width(), c.width) << c.args;
        EXPECT_EQ(run.image.height(), c.height) << c.args;
        if (std::string(c.args).find("--overlay") != std::string::npos) {
            EXPECT_EQ(run.image.pixelColor(0, 0).alpha(), 0); // rounded corners stay transparent
        }
    }
}

TEST_F(Snapshot, WriteFailuresReportTheSystemReason) {
    SnapRun missing = snapshot((dir_ / "no" / "such" / "out.png").string(), "");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("snapshot failed: No such file or directory\n"),
              missing.err.size() - 43)
        << missing.err;
    SnapRun folder = snapshot(dir_.string(), "");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("snapshot failed: Is a directory\n"), std::string::npos)
        << folder.err;
    if (geteuid() != 0) {
        const fs::path locked = dir_ / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        SnapRun denied = snapshot((locked / "out.png").string(), "");
        EXPECT_EQ(denied.status, 1);
        EXPECT_NE(denied.err.find("snapshot failed: Permission denied\n"), std::string::npos)
            << denied.err;
        fs::permissions(locked, fs::perms::owner_all);
    }
}

} // namespace
} // namespace padloom
