#include "app/RootView.h"

#include "core/TouchRouter.h"
#include "render/LiveInputs.h"
#include "render/Theme.h"

#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace padloom {
namespace {

// A meter below this is drawn as empty; while it decays towards it the frame keeps moving.
constexpr float kSilentLevel = 1e-4f;
// Room around a PLAY ring for its stroke and antialiasing, points.
constexpr int kPulseMargin = 4;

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

RootView::RootView(std::shared_ptr<AppModel> model, bool forOverlay, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), forOverlay_(forOverlay),
      input_(new InputView(model_, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent, !forOverlay);
    if (forOverlay) setAttribute(Qt::WA_TranslucentBackground);
    setFocusProxy(input_);
    input_->installEventFilter(this);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kFrameMillis);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
}

double RootView::referenceTime() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

void RootView::setRunning(bool running) {
    if (running == timer_.isActive()) return;
    if (running) {
        dirty_ = true;
        timer_.start();
    } else {
        timer_.stop();
    }
}

void RootView::resizeEvent(QResizeEvent*) {
    input_->setGeometry(rect());
    dirty_ = true;
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && isInputEvent(event->type())) dirty_ = true;
    return QWidget::eventFilter(watched, event);
}

RootView::Scene RootView::scene() const {
    const AppModel& m = *model_;
    return {m.staticVersion(), m.textVersion(),    m.dropTarget,
            m.padMode(),       m.controllerMode(), m.showKeys};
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
    if (m.teach() || !m.heldButtons.empty()) return true;
    if (m.controllerMode() && m.time - m.lastMIDITime < 2 * AppModel::kMIDILightTime) return true;
    return false;
}

std::optional<QRect> RootView::pulseRegion() const {
    // A loaded, paused deck breathes its PLAY ring; in pad mode the pad pill's dot pulses.
    const AppModel& m = *model_;
    const Layout& L = m.layout();
    QRect region;
    if (!m.controllerMode()) {
        for (int d = 0; d < 2; ++d) {
            const Deck& D = m.deck(d);
            if (!D.track || D.playing || D.cuePreview) continue;
            const Layout::DeckLayout& DL = L.decks[static_cast<std::size_t>(d)];
            const double r = DL.buttonRadius + kPulseMargin;
            const Point c = DL.buttons[1];
            region |= QRectF(c.x - r, c.y - r, 2 * r, 2 * r).toAlignedRect();
        }
    }
    if (m.padMode()) {
        region |= QRectF(L.padPill.minX(), L.padPill.minY(), L.padPill.width(), L.padPill.height())
                      .toAlignedRect()
                      .adjusted(-kPulseMargin, -kPulseMargin, kPulseMargin, kPulseMargin);
    }
    if (region.isEmpty()) return std::nullopt;
    return region;
}

void RootView::tick() {
    // The model advances on this clock whether or not the window is painted: a minimised or
    // covered window (on Wayland a hidden one gets no frame callbacks) must not stop sync,
    // end-of-track handling, meters or buffer release while the audio plays on.
    if (forOverlay_ == model_->overlay)
        model_->frame({static_cast<double>(width()), static_cast<double>(height())},
                      frameTime_.value_or(referenceTime()));
    if (!isVisible()) return;
    // A frame is painted only while something can have changed on screen.
    if (dirty_ || scene() != painted_ || moving()) {
        dirty_ = false;
        fullPaintPending_ = true;
        update();
        return;
    }
    // A slow breathing needs fewer frames than motion; the ring is repainted alone.
    if (++pulseTicks_ % kPulseEvery != 0) return;
    if (const std::optional<QRect> pulse = pulseRegion()) update(*pulse);
}

void RootView::paintEvent(QPaintEvent* event) {
    AppModel& m = *model_;
    QPainter p(this);
    const double w = width(), h = height();
    if (!forOverlay_) p.fillRect(event->rect(), Theme::bg);
    const TouchRouter* router = m.existingRouter();
    const LiveInputs inputs = router ? gatherInputs(*router) : LiveInputs{};
    deckView_.paint(p, m, w, h, frameTime_.value_or(referenceTime()), devicePixelRatioF(), &inputs);
    painted_ = scene();
    if (fullPaintPending_ && event->rect() == rect()) {
        fullPaintPending_ = false;
        ++fullPaints_;
    }
}

} // namespace padloom
