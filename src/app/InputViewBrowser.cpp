// The input view: keys and pointer events the library browser takes.
#include "app/BrowserController.h"
#include "app/InputView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

// Rows a wheel notch moves the list.
constexpr int kRowsPerNotch = 3;

std::optional<BrowserController::Key> browserKeyOf(int key) {
    using K = BrowserController::Key;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return K::toggle;
    case Qt::Key_Escape: return K::escape;
    case Qt::Key_Backspace: return K::backspace;
    case Qt::Key_Up: return K::up;
    case Qt::Key_Down: return K::down;
    case Qt::Key_PageUp: return K::pageUp;
    case Qt::Key_PageDown: return K::pageDown;
    case Qt::Key_Home: return K::home;
    case Qt::Key_End: return K::end;
    case Qt::Key_Left: return K::left;
    case Qt::Key_Right: return K::right;
    case Qt::Key_Return:
    case Qt::Key_Enter: return K::enter;
    default: return std::nullopt;
    }
}

} // namespace

bool InputView::browserKey(QKeyEvent* event) {
    if (!browser_) return false;
    bool taken = false;
    if (const auto k = browserKeyOf(event->key())) {
        // Closed, the browser takes Tab alone; a held Tab does not flicker it.
        taken = (*k == BrowserController::Key::toggle && event->isAutoRepeat()) ||
                browser_->key(*k, view_->shiftHeld);
    } else if (browser_->isOpen()) {
        // Every key that types goes to the search while the browser is open: the deck letters
        // spell it. Keys without text (the F-keys' hot cues) still play the decks.
        const QString text = event->text();
        taken = !text.isEmpty() && text.at(0).isPrint();
        if (taken) browser_->type(text.toStdString());
    }
    // Its release is the browser's too: a typed A must not let go of a cue a finger holds.
    // A press the surface takes makes the key its own again.
    const quint32 scan = event->nativeScanCode();
    std::erase(browserKeys_, scan);
    if (taken && scan) browserKeys_.push_back(scan);
    return taken;
}

bool InputView::browserKeyUp(QKeyEvent* event) {
    // X11 repeats a held key as release-press pairs; only the last release counts.
    if (event->isAutoRepeat() || event->key() == Qt::Key_Shift) return false;
    const auto it = std::find(browserKeys_.begin(), browserKeys_.end(), event->nativeScanCode());
    if (it == browserKeys_.end()) return false;
    browserKeys_.erase(it);
    return true;
}

bool InputView::browserPointer(QMouseEvent* event, int clickCount) {
    if (!browser_ || model_->padMode()) return false;
    const Point p = pointOf(event->position());
    const double w = width() / surfaceScale_;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const bool right = event->button() == Qt::RightButton;
        if (!right && event->button() != Qt::LeftButton) return false;
        view_->shiftHeld = event->modifiers().testFlag(Qt::ShiftModifier);
        if (!browser_->press(p, clickCount, right, w)) return false;
        setFocus(Qt::MouseFocusReason);
        return true;
    }
    case QEvent::MouseMove:
        return browser_->drag(p, w);
    case QEvent::MouseButtonRelease:
        return browser_->release(p, event->modifiers().testFlag(Qt::ShiftModifier), w);
    default:
        return false;
    }
}

bool InputView::browserWheel(QWheelEvent* event) {
    if (!browser_ || !browser_->covers(pointOf(event->position()))) return false;
    const bool precise = !event->pixelDelta().isNull();
    const double dy = precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    // A notch moves a few rows; a touchpad's travel moves a row per row height.
    browserScroll_ += precise ? -dy / BrowserLayout::kRowHeight : -dy * kRowsPerNotch;
    const double whole = std::trunc(browserScroll_);
    if (whole != 0) {
        browserScroll_ -= whole;
        browser_->wheel(pointOf(event->position()), static_cast<int>(whole));
    }
    return true;
}

} // namespace padloom
