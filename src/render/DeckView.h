#pragma once

#include "core/AppModel.h"
#include "core/Layout.h"
#include "render/LiveInputs.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <optional>

namespace padloom {

/// The three drawn layers of one window for each frame: the static and text layers cached as
/// images at device scale and redrawn exactly when the model's versions change, the live
/// layer drawn anew every frame. Each window keeps its own DeckView. main thread only.
class DeckView {
public:
    /// One frame: advances the model when `forOverlay` matches its overlay flag, then paints
    /// the static, live and text layers into `p`, whose transform maps points to pixels at
    /// `scale`. The canvas is `width` × `height` points.
    void draw(QPainter& p, AppModel& model, double width, double height, double time, bool forOverlay,
              double scale, const LiveInputs* inputs = nullptr);
    /// The same frame's painting alone, for windows whose model advances on a clock of its
    /// own: nothing in the model changes.
    void paint(QPainter& p, AppModel& model, double width, double height, double time,
               double scale, const LiveInputs* inputs = nullptr);

    /// How often each cached layer has been redrawn (for tests and benchmarks).
    int staticRedraws() const { return static_.redraws; }
    int textRedraws() const { return text_.redraws; }

private:
    struct Cache {
        QImage image;
        std::optional<std::size_t> version;
        int redraws = 0;
    };
    template <class Draw>
    void refresh(Cache& cache, std::size_t version, double width, double height, double scale, Draw&& draw);

    Cache static_;
    Cache text_;
};

} // namespace padloom
