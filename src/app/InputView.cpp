// The input view: pointer, scroll and rotate gestures on the drawn controls.
#include "app/InputView.h"

#include "core/HeadphonePanelLayout.h"
#include "core/TouchRouter.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace padloom {
namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool contains(const Rect& r, Point p) {
    return r.contains(p);
}

bool isKnob(ControlID id) {
    using K = ControlID::Kind;
    return id.kind == K::eqHigh || id.kind == K::eqMid || id.kind == K::eqLow ||
           id.kind == K::filter;
}

} // namespace

InputView::InputView(std::shared_ptr<AppModel> model, std::shared_ptr<ViewState> view,
                     QWidget* parent)
    : QWidget(parent), model_(std::move(model)), view_(std::move(view)), clock_(steadySeconds),
      self_(std::make_shared<InputView*>(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setPadModeSwitch({});
}

InputView::~InputView() {
    self_.reset();
}

void InputView::setPadModeSwitch(std::function<void(bool)> padModeSwitch) {
    if (padModeSwitch) {
        padModeSwitch_ = std::move(padModeSwitch);
        return;
    }
    padModeSwitch_ = [this](bool on) {
        if (on == model_->padMode()) return;
        if (on) endMouseInteraction(now());
        model_->setPadMode(on);
    };
}

void InputView::setPadMode(bool on) {
    padModeSwitch_(on);
}

// ---------------------------------------------------------------------------------------
// Pointer

void InputView::mousePressEvent(QMouseEvent* event) {
    if (browserPointer(event, 1)) return;
    pointerDown(event, 1);
}

void InputView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (browserPointer(event, 2)) return;
    pointerDown(event, 2);
}

void InputView::pointerDown(QMouseEvent* event, int clickCount) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    if (model_->padMode()) return;
    AppModel& m = *model_;
    const Point p = pointOf(event->position());
    const double t = now();
    lastDragPoint_ = p;
    lastDragTime_ = t;
    view_->shiftHeld = event->modifiers().testFlag(Qt::ShiftModifier);
    const Layout& L = m.layout();

    if (L.compact) {
        if (contains(L.header, p)) {
            if (clickCount == 2) {
                setPadMode(true);
            } else if (QWindow* w = window()->windowHandle()) {
                w->startSystemMove();
            }
            return;
        }
    }
    if (view_->headphonePanel && headphonePanelPress(p)) return;
    if (contains(L.padPill, p)) {
        setPadMode(true);
        return;
    }
    if (m.recording().available && contains(L.recordButton, p)) {
        if (m.toggleRecording) m.toggleRecording();
        return;
    }
    if (contains(L.modePill.grownBy(4, 6), p)) {
        m.setControllerMode(!m.controllerMode());
        return;
    }
    for (int d = 0; d < 2; ++d) {
        const Layout::DeckLayout& D = L.decks[static_cast<std::size_t>(d)];
        if (contains(D.loadButton, p)) {
            // A playing deck is refused before the dialog, not after a file was chosen.
            if (m.mayLoadOnto(d, view_->shiftHeld)) openFile(d);
            return;
        }
        if (contains(D.panel, p) && clickPanel(d, p)) return;
        if (contains(D.overview, p)) {
            drag_ = {DragKind::overview, d};
            needleSearch(d, p);
            return;
        }
        if (contains(L.lanes[static_cast<std::size_t>(d)], p)) {
            drag_ = {DragKind::lane, d};
            m.scratchBegin(d);
            return;
        }
    }
    // Shift-click on a headphone button opens its panel of the headphone mix and level.
    if (const auto hit = L.control(p); view_->shiftHeld && hit && hit->kind == ControlID::Kind::headphones) {
        view_->headphonePanel = hit->deck;
        return;
    }
    if (contains(L.surface, p)) {
        drag_ = {DragKind::surface, 0};
        m.router().began(TouchId::mouse(), p, t, TouchRouter::Kind::pointer);
        return;
    }
    if (contains(L.topBar, p)) {
        QWidget* top = window();
        if (clickCount == 2) {
            top->isMaximized() ? top->showNormal() : top->showMaximized();
        } else if (QWindow* w = top->windowHandle()) {
            w->startSystemMove();
        }
    }
}

bool InputView::headphonePanelPress(Point p) {
    AppModel& m = *model_;
    const HeadphonePanelLayout panel(m.layout(), *view_->headphonePanel);
    // A press outside closes the panel and does nothing else, as a press beside a menu does.
    if (!contains(panel.frame, p)) {
        view_->headphonePanel.reset();
        return true;
    }
    if (const auto knob = panel.knobAt(p)) {
        const double value = *knob == HeadphonePanelLayout::blend ? m.headphoneMix() : m.headphoneLevel();
        drag_ = {DragKind::headphoneKnob, *view_->headphonePanel, *knob, value, p.y};
    }
    return true;
}

void InputView::dragHeadphoneKnob(Point p) {
    AppModel& m = *model_;
    // Dragged like the strip's knobs: up turns it up, the same travel for the whole range.
    const double travel = TouchRouter::kKnobDragTravel * m.layout().unit;
    const auto value = static_cast<float>(std::clamp(drag_.from - (p.y - drag_.startY) / travel, 0.0, 1.0));
    if (drag_.knob == HeadphonePanelLayout::blend) {
        m.setHeadphoneMix(value);
    } else {
        m.setHeadphoneLevel(value);
    }
}

bool InputView::clickPanel(int deck, Point p) {
    AppModel& m = *model_;
    const Layout::PanelRows rows(m.layout().decks[static_cast<std::size_t>(deck)]);
    const double half = (rows.right - rows.left) / 2;
    const double mid = rows.left + half;
    if (contains({mid, rows.syncRow - 10, half, 22}, p)) {
        m.buttonDown(ControlID::sync(deck));
        m.buttonUp(ControlID::sync(deck));
        return true;
    }
    if (contains(rows.keylock, p)) {
        m.extra(Extra::keylock, deck, 0);
        return true;
    }
    if (contains({mid, rows.syncRow + 14, half, 22}, p)) {
        m.setQuantize(!m.quantize());
        return true;
    }
    if (contains({rows.right - 56, rows.tempoRow + 8, 56, 18}, p)) {
        m.cycleTempoRange(deck);
        return true;
    }
    if (rows.bottom - 10 > rows.loopRow + 20 &&
        contains({rows.left, rows.loopRow - 12, rows.right - rows.left, 24}, p)) {
        if (view_->shiftHeld) {
            m.extra(Extra::halveLoop, deck, 4);
        } else {
            m.buttonDown(ControlID::loop(deck));
            m.buttonUp(ControlID::loop(deck));
        }
        return true;
    }
    return false;
}

void InputView::needleSearch(int deck, Point p) {
    AppModel& m = *model_;
    const Rect& o = m.layout().decks[static_cast<std::size_t>(deck)].overview;
    double f = p.x - o.minX();
    if (o.width() >= 1) f /= o.width();
    f = std::clamp(f, 0.0, 1.0);
    m.seek(deck, f * m.deck(deck).duration());
}

double InputView::laneSeconds(int deck, double dx) const {
    // Dragging the waveform one lane width to the right moves 8 seconds (at tempo 1) back.
    const double width = model_->layout().lanes[0].width();
    if (width <= 0) return 0;
    const double tempo = std::max(model_->deck(deck).tempo, AppModel::kMinLaneTempo);
    return -AppModel::kLaneSecondsAtTempo1 * dx * tempo / width;
}

void InputView::mouseMoveEvent(QMouseEvent* event) {
    if (model_->padMode() || browserPointer(event, 0)) return;
    AppModel& m = *model_;
    const Point p = pointOf(event->position());
    const double t = now();
    switch (drag_.kind) {
    case DragKind::overview:
        needleSearch(drag_.deck, p);
        break;
    case DragKind::lane:
        m.scratchMove(drag_.deck, laneSeconds(drag_.deck, p.x - lastDragPoint_.x),
                      t - lastDragTime_);
        break;
    case DragKind::surface:
        m.router().moved(TouchId::mouse(), p, t);
        break;
    case DragKind::headphoneKnob:
        dragHeadphoneKnob(p);
        break;
    case DragKind::none:
        break;
    }
    lastDragPoint_ = p;
    lastDragTime_ = t;
}

void InputView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || browserPointer(event, 0)) return;
    endMouseInteraction(now());
}

void InputView::endMouseInteraction(double time) {
    AppModel& m = *model_;
    if (drag_.kind == DragKind::lane) m.scratchEnd(drag_.deck);
    if (drag_.kind == DragKind::surface) m.router().ended(TouchId::mouse(), time);
    drag_ = {};
    if (scrollJog_) m.scratchEnd(*std::exchange(scrollJog_, std::nullopt));
    if (scrollLane_) m.scratchEnd(*std::exchange(scrollLane_, std::nullopt));
}

// ---------------------------------------------------------------------------------------
// Scroll and rotate

void InputView::wheelEvent(QWheelEvent* event) {
    // The coasting after the fingers lift is not the hand's motion.
    if (model_->padMode() || event->phase() == Qt::ScrollMomentum || browserWheel(event)) return;
    AppModel& m = *model_;
    const bool precise = !event->pixelDelta().isNull();
    const QPointF raw =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    const double sign = event->inverted() ? 1.0 : -1.0;
    const double scale = precise ? 1.0 : kWheelScale;
    const Vec d{raw.x() * sign * scale, raw.y() * sign * scale};
    const Point p = pointOf(event->position());
    const double t = now();
    double dt = t - lastScrollTime_;
    lastScrollTime_ = t;

    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollEnd) {
        if (scrollJog_) {
            m.scratchEnd(*std::exchange(scrollJog_, std::nullopt));
        } else if (scrollLane_) {
            m.scratchEnd(*std::exchange(scrollLane_, std::nullopt));
        }
        return;
    }
    dt = std::max(dt, kMinScrollDt);
    const bool moving = phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate;

    if (scrollJog_) {
        const int j = *scrollJog_;
        const Layout::DeckLayout& D = m.layout().decks[static_cast<std::size_t>(j)];
        const Vec v = p - D.jogCenter;
        const double r2 =
            std::max(v.lengthSquared(), std::pow(kScrollRadiusShare * D.jogRadius, 2));
        const double turns = (d.y * v.x - d.x * v.y) / r2 / (2 * std::numbers::pi);
        m.scratchMove(j, AppModel::kPlatterSecondsPerTurn * turns, std::min(dt, kMaxScrollDt));
        return;
    }
    if (scrollLane_) {
        m.scratchMove(*scrollLane_, laneSeconds(*scrollLane_, d.x), std::min(dt, kMaxScrollDt));
        return;
    }
    const std::optional<ControlID> hit = m.layout().control(p);
    if (!hit) {
        for (int l = 0; l < 2; ++l) {
            if (contains(m.layout().lanes[static_cast<std::size_t>(l)], p) && moving) {
                scrollLane_ = l;
                m.scratchBegin(l);
                break;
            }
        }
        return;
    }
    using K = ControlID::Kind;
    switch (hit->kind) {
    case K::jog:
        if (moving) {
            scrollJog_ = hit->deck;
            m.scratchBegin(hit->deck);
        } else if (phase == Qt::NoScrollPhase) {
            m.seek(hit->deck, m.deck(hit->deck).pos + d.y * kWheelSeek);
        }
        break;
    case K::tempo:
    case K::eqHigh:
    case K::eqMid:
    case K::eqLow:
    case K::filter:
    case K::fader:
    case K::crossfader:
        m.router().slide(*hit, d.x * kScrollSlide, d.y * kScrollSlide);
        break;
    case K::play:
    case K::cue:
    case K::sync:
    case K::loop:
    case K::headphones:
        break;
    }
}

bool InputView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::RotateNativeGesture) {
            rotate(pointOf(gesture->position()), gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void InputView::rotate(Point at, double clockwiseDegrees) {
    // Qt reports the rotation delta in degrees, clockwise positive: turning the hand 180°
    // clockwise moves a knob by its whole travel of 1.
    if (model_->padMode()) return;
    AppModel& m = *model_;
    const std::optional<ControlID> hit = m.layout().control(at);
    if (!hit || !isKnob(*hit)) return;
    const double radians = clockwiseDegrees * std::numbers::pi / 180;
    m.setRaw(*hit, m.rawValue(*hit) + radians * 1.5 / kKnobRadiansPerTravel);
}

} // namespace padloom
