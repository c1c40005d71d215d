#pragma once

#include "tracks/Waveform.h"

#include <QImage>

namespace padloom {

/// Paints the three waveform bands of a lane into device pixels, one vertical span per pixel
/// column and band, instead of filling antialiased polygons every frame (which the raster
/// engine does an order of magnitude slower). The result looks like the band polygons: each
/// column shows the band envelope interpolated at that column's track time, with the span's
/// ends antialiased.
class WaveStrip {
public:
    /// What one lane shows.
    struct View {
        double widthPoints = 0;  ///< strip width in points
        double heightPoints = 0; ///< strip height in points
        double scale = 2;        ///< device pixels per point
        double t0 = 0;           ///< track time at the strip's left edge, seconds
        double secondsPerPoint = 0; ///< track time per point
        double half = 0;         ///< full band amplitude in points (half the drawn height)
    };

    /// Paints `wave` for `view` into the reused image and returns it (transparent where no
    /// band is drawn). main thread only.
    const QImage& paint(const Waveform& wave, const View& view);

private:
    QImage image_;
};

} // namespace padloom
