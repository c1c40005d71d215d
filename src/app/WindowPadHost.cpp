#include "app/WindowPadHost.h"

#include "app/RootView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>

namespace padloom {

WindowPadHost::WindowPadHost(AppModel& model, RootView& root, std::function<void()> readable)
    : model_(model), root_(root), readable_(std::move(readable)) {}

WindowPadHost::~WindowPadHost() = default;

bool WindowPadHost::hasWindow() const {
    return root_.window() && root_.window()->isVisible();
}

PadSurface WindowPadHost::surface() const {
    const Layout& L = model_.layout();
    PadSurface s;
    s.minX = L.surface.minX();
    s.minY = L.surface.minY();
    s.width = L.surface.width();
    s.height = L.surface.height();
    s.unit = L.unit;
    s.aspect = L.aspect;
    for (std::size_t d = 0; d < 2; ++d) {
        const Layout::DeckLayout& D = L.decks[d];
        PadSurface::Deck& out = s.decks[d];
        out.jogCenter = {D.jogCenter.x, D.jogCenter.y};
        out.jogRadius = D.jogRadius;
        for (std::size_t k = 0; k < 4; ++k)
            out.knobCenters[k] = {D.knobCenters[k].x, D.knobCenters[k].y};
        out.knobRadius = D.knobRadius;
        out.faderTop = {D.faderSlot.minX(), D.faderSlot.minY()};
        out.faderBottom = {D.faderSlot.minX(), D.faderSlot.maxY()};
    }
    return s;
}

void WindowPadHost::parkPointer(PadSurface::Point at) {
    // X11 moves the pointer; Wayland refuses quietly.
    QCursor::setPos(root_.mapToGlobal(QPointF(at.x, at.y)).toPoint());
}

void WindowPadHost::hideCursor() {
    root_.input().setCursor(Qt::BlankCursor);
}

void WindowPadHost::showCursor() {
    root_.input().unsetCursor();
}

void WindowPadHost::endPointerInteraction(double time) {
    root_.input().endMouseInteraction(time);
}

void WindowPadHost::relayout() {
    model_.relayout();
}

bool WindowPadHost::shiftHeld() const {
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void WindowPadHost::watchDevice(int fd) {
    // This may run inside the notifier's own signal (the device went away while read).
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readable_(); });
}

void WindowPadHost::explain(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Padloom"),
                                QString::fromStdString(text), QMessageBox::Ok, root_.window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace padloom
