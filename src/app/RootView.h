#pragma once

#include "app/InputView.h"
#include "core/AppModel.h"
#include "core/ViewState.h"
#include "render/DeckView.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace padloom {

/// A window's content: the drawn surface with the input view over it. A frame timer runs at
/// most 60 times a second; each tick advances the model (when this view matches its overlay
/// flag), painted or not, then repaints the area whose picture changed (the lanes and
/// platters of a playing deck, a meter, a read-out), found from the model by the DeckView.
/// While nothing moves the timer slows to a few ticks a second, enough for the breathing PLAY
/// ring, so an idle window costs little; any input, socket activity or posted work brings it
/// back to full rate at once. Painting only draws. main thread only
class RootView : public QWidget {
  public:
    /// The main window's content (`forOverlay` false) or the overlay panel's; `view` holds
    /// the window's own flags, one for the main window and its overlay panel alike.
    RootView(std::shared_ptr<AppModel> model, std::shared_ptr<ViewState> view, bool forOverlay,
             QWidget* parent = nullptr);

    /// The window's own flags, which its input writes and its drawing reads.
    ViewState& viewState() { return *view_; }
    const std::shared_ptr<ViewState>& sharedViewState() const { return view_; }

    /// The input view lying over the drawing.
    InputView& input() { return *input_; }
    /// The layer drawing with its caches.
    const DeckView& deckView() const { return deckView_; }
    /// Whole frames painted since creation (for tests and measurements).
    int fullPaints() const { return fullPaints_; }
    /// Frames painted since creation, whole or in part.
    int paints() const { return paints_; }
    /// Stops or restarts the frame timer (a hidden window needs no frames).
    void setRunning(bool running);
    /// One tick now, as the timer does: advances the model, then repaints if needed.
    void tick();
    /// Called after every tick's model step, at the frame timer's pace (full rate while
    /// anything moves, resting rate otherwise).
    void setAfterTick(std::function<void()> afterTick) { afterTick_ = std::move(afterTick); }
    /// Paints the whole view again on the next frame, even when nothing moved.
    void repaintAll() { dirty_ = true; }
    /// Draws every frame at `time` (seconds since 2001) instead of the clock's time, so that
    /// a window test sees a still picture; nothing returns to the clock.
    void setFrameTime(std::optional<double> time) { frameTime_ = time; }

    /// The frame timer's interval: at most 60 frames a second.
    static constexpr int kFrameMillis = 16;
    /// The timer's interval while nothing moves (about 10 frames a second): a breathing PLAY
    /// ring's 1.6 s breath needs no more, and each such repaint still runs the live layer.
    static constexpr int kRestingMillis = 6 * kFrameMillis;
    /// Whether the timer runs at the resting rate.
    bool resting() const { return timer_.interval() == kRestingMillis; }
    /// The least size at which the surface is drawn unscaled; a smaller view draws it shrunk
    /// to fit whole (an empty size: never). main thread only
    void setLeastSize(QSizeF least);
    /// The share the surface is drawn at: 1, or less in a view smaller than its least size.
    double surfaceScale() const { return scale_; }
    /// The view's size in surface points (its size divided by the scale).
    Size surfaceSize() const;

    /// Seconds between the Unix epoch and 1 January 2001, the model's clock origin.
    static constexpr double kReferenceDateOffset = 978307200;
    /// Seconds since 1 January 2001, from the system clock.
    static double referenceTime();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateScale();
    /// What the drawing shows that can change without a version changing.
    struct Scene {
        std::size_t staticVersion = 0, textVersion = 0;
        std::optional<int> dropTarget;
        bool padMode = false, controllerMode = false, showKeys = false;
        bool operator==(const Scene&) const = default;
    };
    Scene scene() const;
    bool moving() const;
    void advanceModel(double time);
    void setPace(int millis);
    // Back to full rate, with the model's clock brought to now for what is about to happen.
    void wake();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ViewState> view_;
    bool forOverlay_;
    InputView* input_;
    DeckView deckView_;
    QTimer timer_;
    Scene painted_;
    bool dirty_ = true;      // the whole view is to be painted on the next tick
    bool inputSeen_ = false; // an input event came since the last tick
    bool ownPaint_ = false;  // inside the repaint a tick asked for
    int fullPaints_ = 0;
    int paints_ = 0;
    std::optional<double> frameTime_;
    std::function<void()> afterTick_;
    QSizeF least_;
    double scale_ = 1;
    std::optional<double> paintTime_; // the frame time of the tick's repaint
    std::vector<QRect> boxes_;        // and the boxes it paints
};

} // namespace padloom
