#pragma once

#include "core/AppModel.h"
#include "core/ViewState.h"
#include "core/Layout.h"
#include "render/LiveInputs.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <QPainter>
#include <QPainterPath>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace padloom {

/// Draws the layers of the surface from the model, a copy of its layout and a frame time.
/// Built anew for each canvas draw; only reads. main thread only.
class Renderer {
  public:
    /// Side panels this narrow or narrower are not drawn (nor their overviews), points.
    static constexpr double kMinPanelWidth = 120;

    /// A renderer of `model` with `layout` at frame time `t` (0 for the cached layers);
    /// `inputs` is the picture of the router's contacts, when there is one; `view` the
    /// window's own flags (the key sheet, the drop target).
    Renderer(const AppModel& model, Layout layout, double t, const LiveInputs* inputs = nullptr,
             ViewState view = {});

    /// The static layer: chrome, wells, control bodies, panels, overview.
    void drawStatic(QPainter& p) const;
    /// The live layer: everything that moves, redrawn every frame.
    void drawLive(QPainter& p) const;
    /// What one part paints this frame: the boxes it may paint in (points) and everything it
    /// reads, so that an unchanged `key` in an unchanged layout means unchanged pixels.
    struct LivePart {
        std::vector<Rect> boxes;
        std::vector<double> key;
        /// A changed key repaints all that lies between each old box and the new one at the
        /// same index (a marker whose move leaves a trail, such as a filled bar's end).
        bool sweeps = false;
    };
    /// Every part of the live layer for this frame: each control's parts, in drawing order.
    std::vector<LivePart> liveParts() const;
    /// The live layer, only the controls with a part (an index into `liveParts`) that
    /// `wanted` holds for (the rest of the canvas is clipped away by the caller, so skipping
    /// them changes no pixel it keeps).
    void drawLive(QPainter& p, const std::function<bool(std::size_t)>& wanted) const;
    /// Where deck i's lane paints its waveform strip, in the device pixels of a painter whose
    /// device transform is `T` (points to pixels, a plain scale and translation): the strip's
    /// rectangle, and inside it the rectangle the strip paints opaquely over the lane's plain
    /// well (empty when the strip is not drawn this frame). What lies under the opaque part
    /// needs no painting of its own first.
    struct LaneStrip {
        QRect strip, opaque;
    };
    LaneStrip laneStrip(int i, const QTransform& T) const;
    /// Deck i's track overview in its side panel, part of the static layer.
    void drawOverview(QPainter& p, int i) const;
    /// The text layer: read-outs and state words, and the key sheet when open.
    void drawText(QPainter& p) const;

    /// `text` when it fits `maxWidth` at `size` and `weight`, else its longest prefix that
    /// fits followed by "…"; memoised per (text, size, integer width).
    static std::string fit(const std::string& text, double size, Theme::Weight weight,
                           double maxWidth);
    /// Entries in the fit cache (for tests and diagnostics).
    static std::size_t fitCacheSize();
    /// Empties the fit cache.
    static void clearFitCache();
    /// The logo mark centred at `at` with outer radius `r`.
    static void mark(QPainter& p, Point at, double r);
    /// A loop length or beat jump in beats: "4", "1/2".
    static std::string beatsText(double beats);

    /// The overlay header's hint on the right; `hotKeyLabel` is empty when no hot key is bound.
    static std::string overlayHint(bool padMode, const std::string& hotKeyLabel);
    /// The key sheet's rows, section by section: (keys, description), the hot key's row as
    /// `hotKeyLabel` makes it; once a touchpad was taken, the haptics row tells whether it
    /// can click back.
    static std::vector<std::pair<std::string, std::string>> keyRows(
        const std::string& hotKeyLabel, PadHaptics haptics = PadHaptics::unknown,
        bool hapticsOn = true);

    /// One element of the top bar and the box it covers, points.
    struct TopBarItem {
        std::string name;
        Rect box;
        bool inPadPill = false; ///< drawn inside the pad pill
    };
    /// Every element the top bar shows in the model's current modes, with the text widths
    /// it would draw (the finger count and the volume at their widest).
    std::vector<TopBarItem> topBarItems() const;

    // Reading rules the layers and controls share.
    /// The value control `id` shows.
    double displayed(ControlID id) const;
    /// Whether a finger is on control `id`.
    bool touched(ControlID id) const;
    /// Whether a finger is turning or sliding control `id`.
    bool isActive(ControlID id) const;
    /// Whether deck i's cue button is lit.
    bool cueLit(int i) const;
    /// Whether button `id` is held, by a finger or a key.
    bool held(ControlID id) const;
    /// Fingers on the touchpad.
    int fingerCount() const;
    /// The picture of the router's contacts, when there is one.
    const LiveInputs* inputs() const { return inputs_; }
    /// A running calibration's visuals (nothing without one).
    void drawTeach(QPainter& p) const;

    const AppModel& m; ///< the model, read only
    ViewState view;    ///< the window's own flags
    Layout L;          ///< this frame's geometry
    double t;          ///< frame time, seconds since 2001; 0 for cached layers

  private:
    // Text layer: the key sheet over the controls' text.
    void keysSheet(QPainter& p) const;

    // Teach visuals.
    void teachOnSurface(QPainter& p, const Teach& teach) const;
    void teachHeader(QPainter& p, const Teach& teach) const;
    void teachCard(QPainter& p, const Teach& teach) const;
    void teachPips(QPainter& p, const Teach& teach, double x, double y, double w) const;
    void teachVisual(QPainter& p, const Teach& teach, const Rect& v) const;
    std::pair<QPainterPath, Point> outline(Teach::Step step) const;
    std::optional<std::string> learned(const Teach& teach, Teach::Step s) const;

    const LiveInputs* inputs_;
};

/// A track time as "mm:ss.t" (negative times read 0; tenths truncated).
std::string timeString(double seconds);

} // namespace padloom
