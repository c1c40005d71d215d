#include "app/RootView.h"

#include "app/WindowFit.h"

#include "core/TouchRouter.h"
#include "render/LayerVersions.h"
#include "render/LiveInputs.h"
#include "render/Paint.h"
#include "render/Theme.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace padloom {
namespace {

// A meter below this is drawn as empty; while it decays towards it the frame keeps moving.
constexpr float kSilentLevel = 1e-4f;

bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::NativeGesture:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

RootView::RootView(std::shared_ptr<AppModel> model, std::shared_ptr<ViewState> view,
                   bool forOverlay, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), view_(std::move(view)), forOverlay_(forOverlay),
      input_(new InputView(model_, view_, this)) {
    deckView_.setViewState(view_.get());
    setAttribute(Qt::WA_OpaquePaintEvent, !forOverlay);
    if (forOverlay) setAttribute(Qt::WA_TranslucentBackground);
    setFocusProxy(input_);
    input_->installEventFilter(this);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kFrameMillis);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
    // Work that can start motion reaches this thread as an input event, a socket's activity
    // (the touchpad, the hot key) or posted work (a finished load); a resting timer must not
    // make it wait.
    QCoreApplication::instance()->installEventFilter(this);
}

double RootView::referenceTime() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

void RootView::setRunning(bool running) {
    if (running == timer_.isActive()) return;
    if (running) {
        dirty_ = true;
        timer_.start(kFrameMillis);
    } else {
        timer_.stop();
    }
}

void RootView::setLeastSize(QSizeF least) {
    least_ = least;
    updateScale();
}

void RootView::updateScale() {
    const double scale = WindowFit::surfaceScale(QSizeF(size()), least_);
    if (scale == scale_) return;
    scale_ = scale;
    input_->setSurfaceScale(scale_);
    dirty_ = true;
}

Size RootView::surfaceSize() const {
    return {static_cast<double>(width()) / scale_, static_cast<double>(height()) / scale_};
}

void RootView::resizeEvent(QResizeEvent*) {
    input_->setGeometry(rect());
    updateScale();
    dirty_ = true;
    setPace(kFrameMillis);
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == input_ && isInputEvent(type)) inputSeen_ = true;
    if (isInputEvent(type) || type == QEvent::SockAct || type == QEvent::MetaCall) wake();
    return QWidget::eventFilter(watched, event);
}

void RootView::setPace(int millis) {
    // Changing a running timer's interval restarts it: only on a real change.
    if (timer_.isActive() && timer_.interval() != millis) timer_.start(millis);
}

void RootView::wake() {
    if (!timer_.isActive() || !resting()) return;
    setPace(kFrameMillis);
    advanceModel(frameTime_.value_or(referenceTime()));
}

RootView::Scene RootView::scene() const {
    const AppModel& m = *model_;
    return {LayerVersions::staticVersion(m), LayerVersions::textVersion(m, *view_),
            view_->dropTarget, m.padMode(), m.controllerMode(), view_->showKeys};
}

bool RootView::moving() const {
    const AppModel& m = *model_;
    for (int d = 0; d < 2; ++d) {
        const Deck& D = m.deck(d);
        if (D.playing || D.cuePreview || D.scratching || D.bending || D.loading || D.filling() ||
            D.level > kSilentLevel) {
            return true;
        }
    }
    if (m.masterL > kSilentLevel || m.masterR > kSilentLevel) return true;
    if (const TouchRouter* router = m.existingRouter(); router && !router->touches().empty())
        return true;
    if (m.teach() || !m.heldButtons().empty()) return true;
    if (m.controllerMode() && m.time - m.lastMIDITime < 2 * AppModel::kMIDILightTime) return true;
    // DJ software that answers can change the surface at any moment; the resting pace would
    // show its changes up to a resting tick late.
    if (m.controllerMode() && m.remote().answered()) return true;
    return false;
}

void RootView::advanceModel(double time) {
    if (forOverlay_ == model_->overlay())
        model_->frame(surfaceSize(), time);
}

void RootView::tick() {
    // The model advances on this clock whether or not the window is painted: a minimised or
    // covered window (on Wayland a hidden one gets no frame callbacks) must not stop sync,
    // end-of-track handling, meters or buffer release while the audio plays on.
    const double time = frameTime_.value_or(referenceTime());
    advanceModel(time);
    if (afterTick_) afterTick_();
    if (!isVisible()) return;
    // While nothing moves, only a breathing PLAY ring or pad dot can change: a slow breath
    // needs fewer frames than motion.
    const bool urgent = dirty_ || inputSeen_ || scene() != painted_ || moving();
    setPace(urgent ? kFrameMillis : kRestingMillis);
    const TouchRouter* router = model_->existingRouter();
    const LiveInputs inputs = router ? gatherInputs(*router) : LiveInputs{};
    const Size surface = surfaceSize();
    boxes_ = deckView_.changes(*model_, surface.width, surface.height, time,
                               devicePixelRatioF() * scale_, &inputs, dirty_);
    dirty_ = inputSeen_ = false;
    painted_ = scene();
    if (boxes_.empty()) return;
    // The boxes are in surface points; the window repaints them in its own.
    QRegion changed;
    for (const QRect& box : boxes_) {
        const QRectF shown(box.x() * scale_, box.y() * scale_, box.width() * scale_,
                           box.height() * scale_);
        changed += shown.toAlignedRect();
    }
    // Painted now, from the state the boxes were found in.
    paintTime_ = time;
    ownPaint_ = true;
    repaint(changed);
    ownPaint_ = false;
    paintTime_.reset();
}

void RootView::paintEvent(QPaintEvent* event) {
    AppModel& m = *model_;
    QPainter p(this);
    const Size surface = surfaceSize();
    // QRegion::contains(QRect) tells overlap, not cover.
    const bool whole = (QRegion(rect()) - event->region()).isEmpty();
    // The full layout's static layer covers every pixel; the compact one (the main window
    // drawing the overlay's layout) leaves its surroundings to the background.
    if (!forOverlay_ && m.layout().compact) {
        for (const QRect& r : event->region())
            paint::fill(p, r.x(), r.y(), r.width(), r.height(), Theme::bg);
    }
    const TouchRouter* router = m.existingRouter();
    const LiveInputs inputs = router ? gatherInputs(*router) : LiveInputs{};
    const double time = paintTime_.value_or(frameTime_.value_or(referenceTime()));
    // A view below its least size shows the whole surface shrunk rather than cut.
    if (scale_ != 1) p.scale(scale_, scale_);
    deckView_.paint(p, m, surface.width, surface.height, time, devicePixelRatioF() * scale_,
                    &inputs, ownPaint_ && !whole ? &boxes_ : nullptr);
    // A paint the system asked for shows the state of its own moment in its area only: the
    // next tick repaints everything, so that no part is left half old.
    if (!ownPaint_) {
        dirty_ = true;
        setPace(kFrameMillis);
    }
    ++paints_;
    if (whole) ++fullPaints_;
}

} // namespace padloom
