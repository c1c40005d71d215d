#pragma once

#include "input/PadHost.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace padloom {

class RootView;
class AppModel;

/// A window's side of pad mode: its surface geometry, the pointer over it, the touchpad's
/// descriptor watched on the event loop. main thread only
class WindowPadHost : public PadHost {
  public:
    /// The host for `root`'s window; `readable` runs when the watched device has data.
    WindowPadHost(AppModel& model, RootView& root, std::function<void()> readable);
    ~WindowPadHost() override;

    bool hasWindow() const override;
    PadSurface surface() const override;
    void parkPointer(PadSurface::Point at) override;
    void hideCursor() override;
    void showCursor() override;
    void endPointerInteraction(double time) override;
    void relayout() override;
    bool shiftHeld() const override;
    void watchDevice(int fd) override;
    void explain(const std::string& text) override;

  private:
    AppModel& model_;
    RootView& root_;
    std::function<void()> readable_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace padloom
