// A still window for window tests: a known model state drawn at a fixed frame time, and the
// offscreen drawing of the same state written beside it.
#include "app/FrozenPose.h"

#include "app/RootView.h"
#include "core/TouchRouter.h"
#include "render/LiveInputs.h"
#include "render/Snapshot.h"

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace padloom {
namespace {

constexpr int kCheckMillis = 20;
constexpr int kPaintsBeforeWriting = 2; // full frames painted with the pose at this size

} // namespace

std::optional<FrozenPose::Pose> FrozenPose::fromEnvironment() {
    const char* value = std::getenv(kVariable);
    if (!value) return std::nullopt;
    if (std::strcmp(value, "idle") == 0) return Pose::idle;
    if (std::strcmp(value, "playing") == 0) return Pose::playing;
    if (std::strcmp(value, "teach") == 0) return Pose::teach;
    return std::nullopt;
}

FrozenPose::FrozenPose(Pose pose, std::shared_ptr<AppModel> model, RootView& root,
                       std::FILE* out)
    : pose_(pose), model_(std::move(model)), root_(root), out_(out) {
    if (const char* path = std::getenv(kOffscreenVariable)) offscreenPath_ = path;
    root_.setFrameTime(kFrameTime);
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
    timer_.start(kCheckMillis);
}

void FrozenPose::stage(AppModel& model, Pose pose) {
    switch (pose) {
    case Pose::idle:
        break;
    case Pose::playing:
        model.seek(0, 21.4);
        model.seek(1, 17.3);
        model.togglePlay(0);
        model.togglePlay(1);
        break;
    case Pose::teach: {
        // The card alone: pad mode would hand the pointer to a touchpad and back with focus.
        model.startTeach(false);
        break;
    }
    }
}

void FrozenPose::check() {
    AppModel& m = *model_;
    if (!staged_) {
        for (int d = 0; d < 2; ++d) {
            if (!m.deck(d).track || m.deck(d).loading) return;
        }
        stage(m, pose_);
        staged_ = true;
        return;
    }
    const QPoint at = root_.mapTo(root_.window(), QPoint(0, 0));
    const double dpr = root_.devicePixelRatioF();
    char geometry[128];
    std::snprintf(geometry, sizeof geometry, "pose ready %d %d %d %d %g", at.x(), at.y(),
                  root_.width(), root_.height(), dpr);
    if (geometry == written_) return;
    if (geometry != pending_) {
        pending_ = geometry;
        paintsAtStage_ = root_.fullPaints();
    }
    if (root_.fullPaints() < paintsAtStage_ + kPaintsBeforeWriting) {
        // A still window paints only when asked.
        root_.repaintAll();
        return;
    }
    if (!offscreenPath_.empty()) {
        const TouchRouter* router = m.existingRouter();
        const LiveInputs inputs = router ? gatherInputs(*router) : LiveInputs{};
        // The surface as the view draws it: at its own size, shrunk when the view is small.
        const Size surface = root_.surfaceSize();
        const QImage image = Snapshot::render(m, surface.width, surface.height, kFrameTime,
                                              dpr * root_.surfaceScale(), &inputs);
        if (!image.save(QString::fromStdString(offscreenPath_), "PNG")) return;
    }
    written_ = geometry;
    std::fprintf(out_, "%s\n", geometry);
    std::fflush(out_);
}

} // namespace padloom
