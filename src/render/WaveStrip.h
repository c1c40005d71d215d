#pragma once

#include "tracks/Waveform.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace padloom {

/// Paints the scrolling part of a waveform lane into device pixels: the loop region's tint,
/// the beat lines, the three band shapes and the bar lines, in that order, composited by our
/// own loops instead of the raster engine's (which fills antialiased polygons an order of
/// magnitude slower and hands large translucent fills to a thread pool). Each column shows
/// the band envelopes at that column's track time, with the spans' ends antialiased, so the
/// strip looks like the band polygons. Everything is symmetric about the middle row, so the
/// top half's columns are built in a small column-major tile and copied out, transposed, to
/// each row and its mirror row; every write stays in cache.
class WaveStrip {
  public:
    /// What one lane shows, in the strip's device pixels (column 0 is the strip's left edge).
    struct View {
        int width = 0;              ///< strip width, pixels
        int height = 0;             ///< strip height, pixels
        double t0 = 0;              ///< track time at the left edge of column 0, seconds
        double secondsPerPixel = 0; ///< track time per column
        double half = 0;            ///< full band amplitude, pixels (half the drawn height)
        std::optional<std::pair<double, double>> loop; ///< loop region's left and right edge
        std::vector<int> beats;                        ///< first column of each beat line
        std::vector<int> bars;                         ///< first column of each bar line
        int lineWidth = 1;                             ///< columns per beat or bar line
        int beatTop = 0; ///< first row of the beat lines; they end as far from the bottom
        /// When set, column x shows track time (gridColumn + x) · secondsPerPixel (t0 is
        /// then gridColumn · secondsPerPixel): every column is a function of its place on a
        /// grid fixed to the track, so a strip moved by whole columns can keep what it drew.
        std::optional<std::int64_t> gridColumn;
        /// Inside `opaque` (strip pixels, as many rows from the top as from the bottom) the
        /// strip is composited over this opaque colour, the lane's well beneath it, and so
        /// covers what lies there; elsewhere it is transparent where nothing is drawn.
        QRgb background = 0;
        QRect opaque;
        bool operator==(const View&) const = default;
    };

    /// Paints `wave` for `view` into the reused image and returns it (transparent where
    /// nothing is drawn, outside the view's opaque part). main thread only.
    const QImage& paint(const Waveform& wave, const View& view);
    /// The same, but the same wave and view again return the picture unpainted (a frame
    /// repainted box by box asks once for every box the lane reaches into), and a view on
    /// the grid moved by whole columns, with the same lines and loop where the two overlap,
    /// moves the pixels already drawn and paints the new columns alone. The strip holds the
    /// wave meanwhile, so no other can take its address. main thread only.
    const QImage& paint(const WaveformPtr& wave, const View& view);

    /// Columns the last call painted (the rest it kept).
    int paintedColumns() const { return painted_; }

  private:
    // Paints columns [from, to) of `view`.
    void paintColumns(const Waveform& wave, const View& view, int from, int to);
    // Whether the image drawn for view_ holds `view`'s columns outside [from, to) once moved
    // by `shift` columns (view column x is old column x + shift).
    bool keeps(const View& view, int shift) const;

    QImage image_;
    std::vector<QRgb> tile_; // column-major columns of the current tile
    int painted_ = 0;
    WaveformPtr wave_; // what the image shows, when painted through the shared pointer
    View view_;
};

} // namespace padloom
