#include "app/WindowPadHost.h"

#include "app/RootView.h"
#include "app/WindowPlatform.h"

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

PadSurface WindowPadHost::surface() const { return PadSurface::of(model_.layout()); }

void WindowPadHost::parkPointer(PadSurface::Point at) {
    // Wayland lets no program move the pointer (Qt would complain on every entry); hiding it
    // over the window is all pad mode does there.
    if (!WindowPlatform::movesPointer()) return;
    const double s = root_.surfaceScale();
    QCursor::setPos(root_.mapToGlobal(QPointF(at.x * s, at.y * s)).toPoint());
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
