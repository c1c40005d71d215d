#pragma once

#include "core/AppModel.h"
#include "core/ViewState.h"
#include "core/Geometry.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace padloom {

class BrowserController;
class RecentTracks;

/// The transparent view over a window's drawn surface that takes all of its input: clicks,
/// drags and scrolls on the drawn controls, the pointer as a touch on the surface, rotate
/// gestures on knobs, keys by physical position, the open dialog and audio file drops. It
/// draws nothing. main thread only
class InputView : public QWidget {
  public:
    /// What the current pointer drag acts on.
    enum class DragKind { none, overview, lane, surface, headphoneKnob };
    struct Drag {
        DragKind kind = DragKind::none;
        int deck = 0;         ///< the deck of an overview or lane drag
        int knob = 0;         ///< the headphone panel's knob (0 blend, 1 level)
        double from = 0;      ///< that knob's value when the drag began
        double startY = 0;    ///< where it began
    };

    /// A view over `model` inside `parent`, keeping the window's own flags in `view`; it
    /// serves the model's pad-mode requests.
    InputView(std::shared_ptr<AppModel> model, std::shared_ptr<ViewState> view,
              QWidget* parent = nullptr);
    ~InputView() override;

    /// Enters or leaves pad mode through the installed switch.
    void setPadMode(bool on);
    /// Replaces the pad-mode switch; the default one has no touchpad and only moves the
    /// model's mode, ending pointer interaction first.
    void setPadModeSwitch(std::function<void(bool)> padModeSwitch);
    /// Ends a pointer drag, a pointer touch and scroll scratches; `time` in uptime seconds.
    void endMouseInteraction(double time);
    /// Shows the open dialog for `deck` as a sheet on the window; `then` runs 0.4 s after the
    /// dialog closes, whatever the answer. The chosen file is refused when the deck plays by
    /// then, unless shift was held when the dialog opened.
    void openFile(int deck, std::function<void()> then = {});
    /// Where opened and dropped tracks are remembered, and the open dialog's start folder
    /// comes from; none (the default) remembers nothing and starts in the music folder.
    void setRecentTracks(RecentTracks* recent) { recent_ = recent; }
    /// The folder the open dialog starts in.
    QString openFolder() const;
    /// The library browser that takes its keys and pointer events while open; none by default.
    void setBrowser(BrowserController* browser) { browser_ = browser; }

    /// Replaces the uptime clock (CLOCK_MONOTONIC seconds) that times events; for tests.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    /// The current pointer drag.
    Drag drag() const { return drag_; }
    /// The model this view drives.
    AppModel& model() { return *model_; }
    /// The share the surface is drawn at in this view; pointer positions are divided by it.
    void setSurfaceScale(double scale) { surfaceScale_ = scale; }

    /// Whether a file's name says it holds audio: any MIME type its extension may mean is an
    /// "audio/" type. Names whose extension means nothing are not audio.
    static bool isAudioFile(const QString& path);
    /// The first local audio file among dragged data, if any.
    static std::optional<QString> audioFile(const QMimeData* data);
    /// The open dialog's name filter: every extension of an audio MIME type the decoder
    /// reads, the types users know (MP3, FLAC, WAV, …) first.
    static QString audioNameFilter();

    static constexpr double kOpenCompletionDelay = 0.4; // seconds after the dialog closes
    static constexpr double kVolumeStep = 0.03;
    static constexpr double kTempoFineStep = 0.005;  // of the tempo slider's travel
    static constexpr double kTempoCoarseStep = 0.05; // the same with shift
    static constexpr double kHeadphoneStep = 0.05; // of the headphone blend and level
    static constexpr double kCrossfaderStep = 0.05;  // of the crossfader's travel
    static constexpr double kScrollSlide = 0.6;       // share of a scroll that moves a slider
    static constexpr double kWheelScale = 8;          // points per notch of a wheel
    static constexpr double kWheelSeek = 0.004;       // seconds per point of wheel over a platter
    static constexpr double kMinScrollDt = 0.001, kMaxScrollDt = 0.05; // seconds
    static constexpr double kScrollRadiusShare = 0.35; // least radius of a platter scroll
    static constexpr double kKnobRadiansPerTravel = 4.71238898038469; // a knob's full sweep

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; } // tab is a key like any other

  private:
    void pointerDown(QMouseEvent* event, int clickCount);
    bool clickPanel(int deck, Point p);
    /// A press while the headphone panel is open: on a knob it starts that knob's drag,
    /// elsewhere in the panel it does nothing, outside it closes the panel. Always taken.
    bool headphonePanelPress(Point p);
    /// Turns the dragged headphone panel knob for the pointer at `p`.
    void dragHeadphoneKnob(Point p);
    void needleSearch(int deck, Point p);
    double laneSeconds(int deck, double dx) const;
    void rotate(Point at, double clockwiseDegrees);
    bool keyDown(QKeyEvent* event);
    bool steppedKey(std::uint16_t code); // keys whose repeats count: volume, tempo, crossfader
    bool mixerKey(std::uint16_t code);   // EQ kills and held nudges
    void loadFromKey(int deck);
    int dropSide(double x) const;
    bool browserKey(QKeyEvent* event);
    bool browserKeyUp(QKeyEvent* event);
    bool browserPointer(QMouseEvent* event, int clickCount);
    bool browserWheel(QWheelEvent* event);
    double now() const { return clock_(); }

    Point pointOf(const QPointF& p) const { return {p.x() / surfaceScale_, p.y() / surfaceScale_}; }

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ViewState> view_;
    double surfaceScale_ = 1;
    std::function<void(bool)> padModeSwitch_;
    std::function<double()> clock_;
    Drag drag_;
    Point lastDragPoint_{};
    double lastDragTime_ = 0;
    std::optional<int> scrollJog_;
    std::optional<int> scrollLane_;
    double lastScrollTime_ = 0;
    std::shared_ptr<InputView*> self_; ///< lets dialogs' callbacks outlive this safely
    RecentTracks* recent_ = nullptr;
    BrowserController* browser_ = nullptr;
    double browserScroll_ = 0; // wheel travel not yet a whole row, points
    std::vector<quint32> browserKeys_; // keys down whose press the browser took (scan codes)
};

} // namespace padloom
