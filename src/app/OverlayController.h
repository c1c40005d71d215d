#pragma once

#include "app/RootView.h"
#include "app/WindowPadHost.h"
#include "core/AppModel.h"
#include "input/FocusReturn.h"
#include "input/HotKey.h"
#include "input/PadModeController.h"

#include <QWidget>

#include <memory>

class QSocketNotifier;

namespace padloom {

/// Overlay mode: controller mode runs in a small frameless panel that floats over other
/// programs on the screen with the pointer, while the main window is hidden. The global hot
/// key control+alt+T brings the program forward with the trackpad taken, or gives the
/// trackpad back, and focus then returns to the program that was in front. It also moves
/// the one pad-mode controller between the two windows. main thread only
class OverlayController {
  public:
    /// Works with the main window's content `main`, its pad-mode host and the pad-mode
    /// controller `pad`; `desktop` (may be null) gives focus back, `executor` runs the hot
    /// key's action. Installs the model's controller-mode and pad-mode hooks.
    OverlayController(std::shared_ptr<AppModel> model, RootView& main, WindowPadHost& mainHost,
                      PadModeController& pad, Executor& executor, FocusDesktop* desktop);
    ~OverlayController();
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    /// Shows the panel and hides the main window.
    void show();
    /// Hides the panel (leaving pad mode first) and shows the main window.
    void hide();
    /// Brings the program forward and enters pad mode in the window on screen.
    void goLive();
    /// The hot key: leaves pad mode when on, else goes live.
    void hotKeyPressed();
    /// Whether the X11 hot key is registered.
    bool hotKeyBound() const { return hotKey_ != nullptr; }
    /// The panel, once shown.
    QWidget* panel() { return panel_.get(); }
    /// The panel's frame for a visible screen area and pad aspect, in Qt's y-down
    /// coordinates: half the width (at most 1040), the surface plus 50 points tall, centred,
    /// 14 points above the bottom.
    static QRect frameFor(const QRect& visible, double padAspect);

    static constexpr double kAlpha = 0.9, kPadModeAlpha = 1.0;

  private:
    void padModeChanged(bool on);
    void place();
    void setAlpha(double alpha);

    std::shared_ptr<AppModel> model_;
    RootView& main_;
    WindowPadHost& mainHost_;
    PadModeController& pad_;
    std::unique_ptr<QWidget> panel_;
    RootView* panelRoot_ = nullptr;
    std::unique_ptr<WindowPadHost> panelHost_;
    std::unique_ptr<FocusReturn> focusReturn_;
    std::unique_ptr<HotKey> hotKey_;
    std::unique_ptr<QSocketNotifier> hotKeyWatch_;
    std::shared_ptr<OverlayController*> self_;
};

} // namespace padloom
