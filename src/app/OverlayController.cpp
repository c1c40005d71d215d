#include "app/OverlayController.h"

#include "app/WindowPlatform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace padloom {
namespace {

constexpr double kMaxWidth = 1040;       // points
constexpr double kScreenShare = 0.5;     // of the visible width
constexpr double kHeaderAndMargins = 50; // the compact header (30) and 10 above and below
constexpr double kAboveBottom = 14;      // points between the panel and the bottom edge

} // namespace

OverlayController::OverlayController(std::shared_ptr<AppModel> model, RootView& main,
                                     WindowPadHost& mainHost, PadModeController& pad,
                                     Executor& executor, FocusDesktop* desktop)
    : model_(std::move(model)), main_(main), mainHost_(mainHost), pad_(pad),
      self_(std::make_shared<OverlayController*>(this)) {
    if (desktop)
        focusReturn_ = std::make_unique<FocusReturn>(*desktop, executor,
                                                     static_cast<std::int64_t>(::getpid()));
    const std::weak_ptr<OverlayController*> weak = self_;
    model_->onControllerModeChange = [weak](bool on) {
        if (auto self = weak.lock()) on ? (*self)->show() : (*self)->hide();
    };
    model_->onPadModeChange = [weak](bool on) {
        if (auto self = weak.lock()) (*self)->padModeChanged(on);
    };
    // The X11 grab only where the windows are X11 windows: on Wayland it would open an X
    // connection (starting XWayland) to catch keys of X programs only.
    if (WindowPlatform::x11()) {
        hotKey_ = HotKey::registerKey(HotKey::kKeysymT, HotKey::kControl | HotKey::kAlt, executor,
                                      [weak] {
                                          if (auto self = weak.lock()) (*self)->hotKeyPressed();
                                      });
    }
    if (hotKey_) {
        hotKeyWatch_ = std::make_unique<QSocketNotifier>(hotKey_->fd(), QSocketNotifier::Read);
        QObject::connect(hotKeyWatch_.get(), &QSocketNotifier::activated, hotKeyWatch_.get(),
                         [this] { hotKey_->dispatch(); });
    }
}

OverlayController::~OverlayController() {
    self_.reset();
    hotKeyWatch_.reset();
    pad_.setHost(mainHost_);
}

QRect OverlayController::frameFor(const QRect& visible, double padAspect) {
    const double w = std::min(kMaxWidth, kScreenShare * visible.width());
    const double h = w / padAspect + kHeaderAndMargins;
    const double x = visible.x() + visible.width() / 2.0 - w / 2;
    const double y = visible.y() + visible.height() - kAboveBottom - h;
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

void OverlayController::place() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    panel_->setGeometry(frameFor(screen->availableGeometry(), model_->padAspect()));
}

void OverlayController::show() {
    if (!panel_) {
        panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                        Qt::WindowStaysOnTopHint);
        panel_->setObjectName(QStringLiteral("overlay"));
        panel_->setWindowTitle(QStringLiteral("Padloom Overlay"));
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(panel_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panelRoot_ = new RootView(model_, main_.sharedViewState(), true, panel_.get());
        layout->addWidget(panelRoot_);
        panelHost_ = std::make_unique<WindowPadHost>(*model_, *panelRoot_,
                                                     [this] { pad_.deviceReadable(); });
        panelRoot_->input().setPadModeSwitch([this](bool on) { pad_.setPadMode(on); });
    }
    place();
    model_->setOverlay(true);
    model_->relayout(
        Size{static_cast<double>(panel_->width()), static_cast<double>(panel_->height())});
    pad_.setHost(*panelHost_);
    main_.window()->hide();
    setAlpha(kAlpha);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
    panelRoot_->input().setFocus();
}

void OverlayController::hide() {
    if (model_->padMode() && model_->requestPadMode) model_->requestPadMode(false);
    if (panel_) panel_->hide();
    model_->setOverlay(false);
    pad_.setHost(mainHost_);
    QWidget* window = main_.window();
    window->show();
    window->raise();
    window->activateWindow();
    main_.input().setFocus();
}

void OverlayController::goLive() {
    if (focusReturn_) focusReturn_->remember();
    const bool panelShown = panel_ && panel_->isVisible();
    QWidget* target = panelShown ? panel_.get() : main_.window();
    RootView& root = panelShown ? *panelRoot_ : main_;
    target->show();
    target->raise();
    target->activateWindow();
    root.input().setFocus();
    root.input().setPadMode(true);
}

void OverlayController::hotKeyPressed() {
    if (model_->padMode()) {
        if (model_->requestPadMode) model_->requestPadMode(false);
        return;
    }
    goLive();
}

void OverlayController::setAlpha(double alpha) {
    // Wayland has no whole-window opacity; the panel stays opaque there.
    if (WindowPlatform::windowOpacity()) panel_->setWindowOpacity(alpha);
}

void OverlayController::padModeChanged(bool on) {
    if (panel_ && panel_->isVisible()) setAlpha(on ? kPadModeAlpha : kAlpha);
    if (!on && focusReturn_) {
        focusReturn_->padModeEnded(QGuiApplication::applicationState() == Qt::ApplicationActive);
    }
}

} // namespace padloom
