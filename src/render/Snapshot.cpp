// One picture of the controller surface, rendered offscreen and written as a PNG.
#include "render/Snapshot.h"

#include "core/AppModel.h"
#include "core/TouchRouter.h"
#include "render/DeckView.h"
#include "render/LiveInputs.h"
#include "render/Typography.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace padloom::Snapshot {
namespace {

constexpr int kAdvanceFrames = 2048; // frames rendered per simulated audio buffer
constexpr double kFrameTime = 1000;  // model time of the first frame
constexpr double kModelUptime = 5000; // the model's monotonic clock, held still
constexpr double kPictureScale = 2;  // pixels per point
constexpr double kDefaultWidth = 1440, kDefaultHeight = 900;
constexpr double kOverlayWidth = 1000;
constexpr double kOverlayHeaderRoom = 50;

double pictureTime = 1000.3;

std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A decimal integer filling the whole text.
std::optional<long> integer(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

// Wall-clock seconds since 2001-01-01 00:00 UTC, the clock of the Teach's lock-ins.
double secondsSince2001() {
    constexpr double kEpoch2001 = 978307200; // 2001-01-01 in Unix seconds
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kEpoch2001;
}

// The first occurrence of `name`, as an index into args.
std::optional<std::size_t> find(const std::vector<std::string>& args, const char* name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) return i;
    }
    return std::nullopt;
}

bool has(const std::vector<std::string>& args, const char* name) {
    return find(args, name).has_value();
}

// Drawing needs a Qt application; without a display it runs on the offscreen platform.
void ensureApplication() {
    if (QGuiApplication::instance()) return;
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "padloom";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// Plays the mixer by hand for one simulated buffer, then ticks the model.
struct Clock {
    AppModel& model;
    double width, height;
    double now = kFrameTime;
    std::array<float, kAdvanceFrames> left{}, right{};

    void advance() {
        left.fill(0);
        right.fill(0);
        model.mixer().render(kAdvanceFrames, left.data(), right.data());
        now += kAdvanceFrames / model.mixer().sampleRate();
        model.frame({width, height}, now);
    }
};

// Feeds one step's measuring calls to the Teach; a finished gesture is large enough to lock
// its step in, an unfinished one is never ended and leaves the step part-way.
void gesture(AppModel& model, Teach& teach, Teach::Step step, bool finish) {
    using S = Teach::Step;
    switch (step) {
    case S::twist: {
        const ControlID knob = ControlID::filter(0);
        teach.began(knob);
        teach.twist(-0.7, knob);
        teach.twist(finish ? 2.1 : 1.2, knob);
        if (finish) teach.ended(knob);
        break;
    }
    case S::dial: {
        const ControlID knob = ControlID::eqHigh(0);
        teach.began(knob);
        teach.dial(finish ? 8.2 : 7.0, knob);
        if (finish) teach.ended(knob);
        break;
    }
    case S::fader:
    case S::cross: {
        const ControlID slider = step == S::fader ? ControlID::fader(0) : ControlID::crossfader();
        teach.began(slider);
        teach.slide(slider, step == S::fader ? (finish ? 0.24 : 0.16) : (finish ? 0.31 : 0.2));
        if (finish) teach.ended(slider);
        break;
    }
    case S::rest: {
        const double held = finish ? 2.1 : 1.3;
        // The rest timer runs on the router's clock: it ticks once more when the picture is
        // drawn and measures the hold from this start. Started at 0 instead, that tick would
        // see the whole uptime as held and lock an unfinished rest in.
        teach.touching(true, model.uptime() - held);
        teach.rest(0.0014, held);
        break;
    }
    case S::done:
        break;
    }
}

// Drives a Teach through `steps` finished steps and leaves the next one part-way.
void pose(AppModel& model, Teach& teach, long steps) {
    constexpr long kMeasuringSteps = 5;
    for (long s = 0; s < std::min(steps, kMeasuringSteps); ++s) {
        gesture(model, teach, static_cast<Teach::Step>(s), true);
    }
    if (steps < kMeasuringSteps) gesture(model, teach, static_cast<Teach::Step>(steps), false);
}

int fail(const char* text) {
    std::fputs(text, stderr);
    return 1;
}

} // namespace

double time() {
    return pictureTime;
}

QImage render(AppModel& model, double width, double height, double time, double scale,
              const LiveInputs* inputs, const ViewState& viewState) {
    QImage image = makeCanvasImage(width, height, scale);
    if (image.isNull()) return image;
    QPainter p(&image);
    p.scale(scale, scale);
    DeckView view;
    view.setViewState(&viewState);
    view.draw(p, model, width, height, time, model.overlay(), scale, inputs);
    return image;
}

int write(const std::string& path, bool padMode, const std::vector<std::string>& args) {
    ensureApplication();
    // The model's own clock stands still: the picture must not depend on how long it took
    // to pose and draw (on a slow machine a rest held 1.3 s would otherwise lock in).
    AppModel::Services services;
    services.uptime = [] { return kModelUptime; };
    const auto model = AppModel::create(false, std::move(services));
    model->loadDemos(true);

    double width = kDefaultWidth, height = kDefaultHeight;
    // Both values must be usable decimal numbers, or the default size stays.
    if (const auto i = find(args, "--size"); i && *i + 2 < args.size()) {
        const auto w = number(args[*i + 1]);
        const auto h = number(args[*i + 2]);
        if (w && h && *w > 0 && *h > 0) width = *w, height = *h;
    }
    if (has(args, "--overlay")) {
        model->setOverlay(true);
        width = kOverlayWidth;
        height = kOverlayWidth / model->padAspect() + kOverlayHeaderRoom;
    }

    model->frame({width, height}, kFrameTime);
    model->seek(0, 21.4);
    model->togglePlay(0);
    model->seek(1, 17.3);
    model->togglePlay(1);
    model->setRaw(ControlID::eqLow(1), 0.2);
    model->setRaw(ControlID::fader(1), 0.72);
    model->setRaw(ControlID::tempo(0), 0.56);
    model->setRaw(ControlID::crossfader(), 0.38);

    Clock clock{*model, width, height};
    for (int k = 0; k < 3; ++k)
        clock.advance();
    model->toggleSync(1);
    model->toggleLoop(0);
    for (int k = 0; k < 8; ++k)
        clock.advance();
    if (has(args, "--controller")) model->setControllerMode(true);

    // The picture's own window flags.
    ViewState viewState;
    TouchRouter* router = nullptr;
    if (padMode) {
        model->setPadMode(true);
        if (has(args, "--teach")) model->startTeach();
        if (has(args, "--keys")) viewState.showKeys = true;
        router = &model->router();
        const Layout& L = model->layout();
        const double u = L.unit;
        const Rect& cross = L.crossSlot;
        const auto finger = TouchRouter::Kind::finger;
        router->began(TouchId::finger(2), {cross.minX() + 0.4 * cross.width(), cross.minY()}, 0.02,
                      finger);
        if (has(args, "--grip")) {
            const Point c = L.decks[0].knobCenters[3];
            const double d = 0.1 * u, e = -0.05 * u;
            router->began(TouchId::finger(3), {c.x - d, c.y - e}, 0.5, finger);
            router->began(TouchId::finger(4), {c.x + d, c.y + e}, 0.56, finger);
            for (int i = 1; i <= 8; ++i) {
                const double a = 0.06 * i;
                const double dx = d * std::cos(a) - e * std::sin(a);
                const double dy = d * std::sin(a) + e * std::cos(a);
                const double tm = 0.56 + 0.01 * i;
                router->moved(TouchId::finger(4), {c.x + dx, c.y + dy}, tm);
                router->moved(TouchId::finger(3), {c.x - dx, c.y - dy}, tm);
            }
        } else {
            const Point j = L.decks[1].jogCenter;
            const double r = L.decks[1].jogRadius;
            const Point P{j.x + 0.45 * r, j.y - 0.3 * r};
            router->began(TouchId::finger(1), P, 0, finger);
            router->moved(TouchId::finger(1), {P.x + 14, P.y + 18}, 0.016);
        }
        clock.advance();
        // A negative step count has no pose; it is ignored like an unreadable one.
        const auto stepsAt = find(args, "--teach-steps");
        const auto steps =
            stepsAt && *stepsAt + 1 < args.size() ? integer(args[*stepsAt + 1]) : std::nullopt;
        if (Teach* teach = model->teach(); teach && steps && *steps >= 0) {
            pose(*model, *teach, *steps);
            // The picture shows each lock-in's effects 0.3 s after the last one.
            pictureTime = secondsSince2001() + 0.3;
        }
    }

    const LiveInputs inputs = router ? gatherInputs(*router) : LiveInputs{};
    const QImage image = render(*model, width, height, pictureTime, kPictureScale, &inputs, viewState);
    if (image.isNull()) return fail("snapshot failed\n");

    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return fail("snapshot failed\n");
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return fail(("snapshot failed: " + std::string(std::strerror(errno)) + "\n").c_str());
    const std::size_t written =
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file);
    const int writeError = written != static_cast<std::size_t>(bytes.size()) ? errno : 0;
    const int closeResult = std::fclose(file);
    const int error = writeError != 0 ? writeError : (closeResult != 0 ? errno : 0);
    if (written != static_cast<std::size_t>(bytes.size()) || closeResult != 0) {
        return fail(
            ("snapshot failed: " + std::string(std::strerror(error != 0 ? error : EIO)) + "\n")
                .c_str());
    }
    return 0;
}

} // namespace padloom::Snapshot
