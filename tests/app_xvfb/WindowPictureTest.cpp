// The real top-level window, menu bar and all, captured from a private X server with a real
// window manager, against the offscreen drawing of the same model at the same size: pixel by
// pixel, at device pixel ratios 1, 1.5 and 2.
#include "app_xvfb/AppProcess.h"
#include "app_xvfb/WindowManager.h"
#include "core/AppModel.h"
#include "input_xvfb/XvfbServer.h"
#include "render/GuiApp.h"
#include "render/Snapshot.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace padloom::test {
namespace {

// Two pictures agree when no channel of any pixel differs by more than this: room for a
// colour conversion's rounding, none for a shape or a glyph drawn elsewhere or at another size.
constexpr int kChannelTolerance = 2;

struct Difference {
    long pixels = 0; // pixels beyond the tolerance (every pixel when the sizes differ)
    int worst = 0;   // largest channel difference
};

Difference compare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) {
        return {std::max<long>(1, static_cast<long>(a.width()) * a.height()), 255};
    }
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    Difference d;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int worst = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                                        std::abs(qGreen(p[col]) - qGreen(q[col])),
                                        std::abs(qBlue(p[col]) - qBlue(q[col]))});
            d.worst = std::max(d.worst, worst);
            if (worst > kChannelTolerance) ++d.pixels;
        }
    }
    return d;
}

bool same(const Difference& d) { return d.pixels == 0; }

// The offscreen picture's opaque pixels as the screen shows them.
QImage opaque(const QImage& image) {
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

class WindowPictureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Room for the default window at twice the size.
        server_ = std::make_unique<XvfbServer>("3200x2000x24");
        dir_ = std::make_unique<QTemporaryDir>();
        if (!server_->display().empty() && dir_->isValid()) {
            wm_ = std::make_unique<WindowManager>(server_->display(),
                                                  dir_->filePath("wm-ready").toStdString());
        }
    }
    static void TearDownTestSuite() {
        wm_.reset();
        server_.reset();
        dir_.reset();
    }
    void SetUp() override {
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(wm_ && wm_->running()) << "the window manager did not start";
        ::chmod(dir_->path().toLocal8Bit().constData(), 0700);
    }

    struct Shot {
        QImage window;    // the drawn view's part of the captured window
        QImage offscreen; // the offscreen drawing of the same model
        std::string line;
    };

    /// Runs the program held in `pose` at `scale`, then captures its top-level window and
    /// cuts out the view below the menu bar.
    static Shot take(const std::string& scale, const std::string& pose,
                     const XvfbServer* on = nullptr) {
        const XvfbServer& server = on ? *on : *server_;
        Shot shot;
        const std::string home = dir_->path().toStdString();
        const std::string offscreen = home + "/offscreen.png", captured = home + "/window.png";
        std::remove(offscreen.c_str());
        std::remove(captured.c_str());
        std::vector<std::string> env = silentEnvironment(home);
        env.push_back("QT_SCALE_FACTOR=" + scale);
        env.push_back("PADLOOM_TEST_POSE=" + pose);
        env.push_back("PADLOOM_TEST_OFFSCREEN=" + offscreen);
        AppProcess app(server.display(), env);
        // Generous: two demo tracks are synthesised first, maybe on a busy machine.
        shot.line = app.waitForPrefix("pose ready ", 120);
        if (shot.line.empty()) {
            shot.line = "no pose: " + app.transcript();
            return shot;
        }
        std::istringstream fields(shot.line.substr(11));
        int x = 0, y = 0, w = 0, h = 0;
        double dpr = 0;
        fields >> x >> y >> w >> h >> dpr;
        const std::string display = "DISPLAY=" + server.display() + " ";
        const std::string window = shellOutput(
            display + "xdotool search --sync --onlyvisible --name '^Padloom$' 2>/dev/null");
        const std::string first = window.substr(0, window.find('\n'));
        if (!first.empty() &&
            std::system((display + "import -window " + first + " " + captured).c_str()) == 0) {
            const QImage whole(QString::fromStdString(captured));
            const QImage drawn(QString::fromStdString(offscreen));
            shot.offscreen = opaque(drawn);
            shot.window = whole.copy(static_cast<int>(std::lround(x * dpr)),
                                     static_cast<int>(std::lround(y * dpr)), drawn.width(),
                                     drawn.height())
                              .convertToFormat(QImage::Format_RGB32);
        }
        ::kill(app.pid(), SIGTERM);
        app.waitForExit(10);
        return shot;
    }

    static std::unique_ptr<XvfbServer> server_;
    static std::unique_ptr<WindowManager> wm_;
    static std::unique_ptr<QTemporaryDir> dir_;
};

std::unique_ptr<XvfbServer> WindowPictureTest::server_;
std::unique_ptr<WindowManager> WindowPictureTest::wm_;
std::unique_ptr<QTemporaryDir> WindowPictureTest::dir_;

TEST_F(WindowPictureTest, WindowDrawsExactlyTheOffscreenPictureAtEveryScale) {
    struct Case {
        const char* scale;
        const char* pose;
    };
    const Case cases[] = {
        {"1", "idle"},   {"1", "playing"},   {"1", "teach"},   {"1.5", "idle"}, {"1.5", "playing"},
        {"1.5", "teach"}, {"2", "idle"},     {"2", "playing"}, {"2", "teach"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("scale ") + c.scale + ", " + c.pose);
        const Shot shot = take(c.scale, c.pose);
        ASSERT_FALSE(shot.offscreen.isNull()) << shot.line;
        ASSERT_FALSE(shot.window.isNull()) << shot.line;
        const double scale = std::stod(c.scale);
        EXPECT_EQ(shot.offscreen.width(), std::lround(1472 * scale)) << shot.line;
        const Difference d = compare(shot.window, shot.offscreen);
        EXPECT_TRUE(same(d)) << d.pixels << " pixels differ (worst channel " << d.worst
                             << ") " << shot.line;
        if (!same(d)) {
            shot.window.save(dir_->filePath(QStringLiteral("failed-window.png")));
            shot.offscreen.save(dir_->filePath(QStringLiteral("failed-offscreen.png")));
        }
    }
}

// On a screen too small for the least size (1366 × 768 at scale 2 is 683 × 384 points) the
// window draws the whole surface shrunk: exactly the offscreen picture of it at that share.
TEST_F(WindowPictureTest, ASmallScreenShowsTheWholeSurfaceShrunk) {
    XvfbServer small("1366x768x24");
    ASSERT_FALSE(small.display().empty());
    WindowManager wm(small.display(), dir_->filePath("small-wm-ready").toStdString());
    ASSERT_TRUE(wm.running());
    const Shot shot = take("2", "idle", &small);
    ASSERT_FALSE(shot.offscreen.isNull()) << shot.line;
    ASSERT_FALSE(shot.window.isNull()) << shot.line;
    EXPECT_LE(shot.window.width(), 1366);
    const Difference d = compare(shot.window, shot.offscreen);
    EXPECT_TRUE(same(d)) << d.pixels << " pixels differ (worst channel " << d.worst << ") "
                         << shot.line;
    if (!same(d)) {
        shot.window.save(dir_->filePath(QStringLiteral("failed-small-window.png")));
        shot.offscreen.save(dir_->filePath(QStringLiteral("failed-small-offscreen.png")));
    }
}

// The comparison is strict enough to see the faults it is there for: the whole picture one
// pixel off, or one text 5 % too large.
TEST(WindowPictureComparison, SeesAOnePixelShiftAndAFivePercentLargerText) {
    ensureGuiApp();
    const auto model = AppModel::create();
    model->loadDemos(true);
    model->startTeach();
    const QImage picture = opaque(Snapshot::render(*model, 1472, 880, 1000.3, 1, nullptr));
    EXPECT_TRUE(same(compare(picture, picture)));

    QImage shifted(picture.size(), QImage::Format_RGB32);
    shifted.fill(Theme::bg);
    QPainter(&shifted).drawImage(0, 1, picture);
    EXPECT_GT(compare(picture, shifted).pixels, 1000);

    const auto label = [](double size) {
        QImage image(420, 40, QImage::Format_RGB32);
        image.fill(Theme::panel);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawLabel(p, "Twist a knob with two fingers", {10, 20}, Anchor::leading,
                  Theme::text(size, Theme::Weight::semibold), Theme::ink);
        return image;
    };
    EXPECT_TRUE(same(compare(label(19), label(19))));
    EXPECT_GT(compare(label(19), label(19 * 1.05)).pixels, 100);
    EXPECT_GT(compare(label(11), label(11 * 1.05)).pixels, 50);
}

} // namespace
} // namespace padloom::test
