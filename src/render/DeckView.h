#pragma once

#include "core/AppModel.h"
#include "core/Layout.h"
#include "core/ViewState.h"
#include "render/InkRecorder.h"
#include "render/LiveInputs.h"
#include "render/Renderer.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace padloom {

/// The three drawn layers of one window for each frame: the static and text layers cached as
/// images at device scale and redrawn exactly when the model's versions change, the live
/// layer drawn anew every frame. A window that repaints only what changed asks `changes`
/// for the area, then paints that area alone. Each window keeps its own DeckView. main
/// thread only.
class DeckView {
public:
    /// One frame: advances the model when `forOverlay` matches its overlay flag, then paints
    /// the static, live and text layers into `p`, whose transform maps points to pixels at
    /// `scale`. The canvas is `width` × `height` points.
    void draw(QPainter& p, AppModel& model, double width, double height, double time, bool forOverlay,
              double scale, const LiveInputs* inputs = nullptr);
    /// The same frame's painting alone, for windows whose model advances on a clock of its
    /// own: nothing in the model changes. With `boxes` (points), only they are painted, one
    /// after another, each clipped to its own device pixels: its pixels of the cached layers
    /// and the parts of the live layer that reach into it. Boxes may overlap.
    void paint(QPainter& p, AppModel& model, double width, double height, double time,
               double scale, const LiveInputs* inputs = nullptr,
               const std::vector<QRect>* boxes = nullptr);
    /// Brings the cached layers up to date for the frame at `time` and returns the boxes
    /// (points, whole-point rectangles, maybe overlapping) whose picture differs from the
    /// frame this view recorded last; records this one. With `whole`, or after a change of
    /// size, scale or anything cached outside the track overviews, that is the whole canvas.
    std::vector<QRect> changes(const AppModel& model, double width, double height, double time,
                               double scale, const LiveInputs* inputs = nullptr, bool whole = false);

    /// The window's own flags this view draws with (the key sheet, the drop target), owned
    /// by the window and read each frame; none set until given.
    void setViewState(const ViewState* view) { view_ = view; }
    const ViewState& view() const;
    /// How often each cached layer has been redrawn (for tests and benchmarks); a redraw of
    /// the track overviews alone counts as an overview redraw, not a static one.
    int staticRedraws() const { return static_.redraws; }
    int overviewRedraws() const { return overviewRedraws_; }
    int textRedraws() const { return text_.redraws; }
    /// Areas of the static layer a partial frame fills with their one colour.
    std::size_t plainAreas() const { return static_.plain.size(); }

private:
    struct Canvas {
        double width = 0, height = 0, scale = 0;
        bool operator==(const Canvas&) const = default;
    };
    struct StaticCache {
        QImage image;
        Canvas canvas;
        std::optional<std::size_t> version;      // without the overviews
        std::array<const void*, 2> waves{};      // the overviews drawn
        int redraws = 0;
        // Device rectangles the layer covers with one opaque colour (under the lanes' strips):
        // filled rather than copied, which halves the memory a frame moves there.
        std::vector<std::pair<QRect, QRgb>> plain;
    };
    // The layer's image, the region its ink lies in and the marks of its last drawing: a new
    // version redraws only where its marks differ from the last ones.
    struct TextCache {
        QImage image;
        QRegion ink;
        std::vector<InkRecorder::Mark> marks;
        Canvas canvas;
        std::optional<std::size_t> version;
        int redraws = 0;
    };
    // Each returns what changed, device pixels, or nothing when everything may have.
    std::optional<QRegion> refreshStatic(const AppModel& model, const Canvas& canvas,
                                         const LiveInputs* inputs);
    std::optional<QRegion> refreshText(const AppModel& model, const Canvas& canvas,
                                       const LiveInputs* inputs);

    const ViewState* view_ = nullptr;
    StaticCache static_;
    TextCache text_;
    int overviewRedraws_ = 0;
    std::optional<Canvas> recorded_;           // the canvas of the frame `changes` recorded
    std::vector<Renderer::LivePart> parts_;    // and its live parts
};

} // namespace padloom
