// The scrolling strip of a waveform lane, composited column by column.
#include "render/WaveStrip.h"

#include "render/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace padloom {
namespace {

constexpr int kTileColumns = 64;     // columns built before they are copied out row by row
constexpr double kLoopOpacity = 0.1; // the loop region's tint
constexpr double kBeatOpacity = 0.1; // beat lines lie under the waveform
constexpr double kBarOpacity = 0.42; // bar lines lie over it

// The band's envelope at fractional band point `f` (linear between points, as the band
// polygons are), 0 outside the track.
double envelope(const std::vector<float>& v, std::int64_t count, double f, double gain) {
    if (f < 0 || count < 2) return 0;
    const auto i = static_cast<std::int64_t>(f);
    if (i >= count - 1) return i == count - 1 ? std::min(gain * v[count - 1], 1.0) : 0;
    const double k = f - static_cast<double>(i);
    const double a =
        v[static_cast<std::size_t>(i)] * (1 - k) + v[static_cast<std::size_t>(i + 1)] * k;
    return std::min(gain * a, 1.0);
}

// The largest envelope over the column [f0, f1] of band points.
double columnPeak(const std::vector<float>& v, std::int64_t count, double f0, double f1,
                  double gain) {
    double peak = std::max(envelope(v, count, f0, gain), envelope(v, count, f1, gain));
    for (auto j = static_cast<std::int64_t>(std::ceil(std::max(f0, 0.0))); j <= f1 && j < count;
         ++j) {
        peak = std::max(peak, std::min(gain * v[static_cast<std::size_t>(j)], 1.0));
    }
    return peak;
}

// `color` at `opacity` as a premultiplied pixel.
QRgb premultiplied(const QColor& color, double opacity) {
    const auto c = [&](int v) { return static_cast<int>(std::lround(v * opacity)); };
    return qRgba(c(color.red()), c(color.green()), c(color.blue()), c(255));
}

// Source-over of premultiplied `src` onto premultiplied `dst`.
QRgb over(QRgb src, QRgb dst) {
    const int keep = 255 - qAlpha(src);
    const auto mix = [&](int s, int d) { return s + (d * keep + 127) / 255; };
    return qRgba(mix(qRed(src), qRed(dst)), mix(qGreen(src), qGreen(dst)),
                 mix(qBlue(src), qBlue(dst)), mix(qAlpha(src), qAlpha(dst)));
}

// An opaque colour at coverage `cover` (0…1) over `dst`.
inline QRgb covered(QRgb opaque, double cover, QRgb dst) {
    const int a = static_cast<int>(cover * 255 + 0.5);
    const auto mix = [&](int s, int d) { return (s * a + d * (255 - a)) / 255; };
    return qRgba(mix(qRed(opaque), qRed(dst)), mix(qGreen(opaque), qGreen(dst)),
                 mix(qBlue(opaque), qBlue(dst)), mix(255, qAlpha(dst)));
}

// Sets n pixels to v (the compiler leaves a plain fill of 32-bit values scalar).
inline void fillPixels(QRgb* p, int n, QRgb v) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i v4 = _mm_set1_epi32(static_cast<int>(v));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v4);
#endif
    for (; i < n; ++i)
        p[i] = v;
}

// Paints rows [top, bottom) of one column with an opaque colour, blending the partial ends.
void span(QRgb* col, int h, double top, double bottom, QRgb rgb) {
    top = std::max(top, 0.0);
    bottom = std::min(bottom, static_cast<double>(h));
    if (bottom <= top) return;
    const int y0 = static_cast<int>(top);
    const int y1 = static_cast<int>(std::ceil(bottom)) - 1;
    if (y0 == y1) {
        col[y0] = covered(rgb, bottom - top, col[y0]);
        return;
    }
    col[y0] = covered(rgb, static_cast<double>(y0 + 1) - top, col[y0]);
    fillPixels(col + y0 + 1, y1 - y0 - 1, rgb);
    col[y1] = covered(rgb, bottom - static_cast<double>(y1), col[y1]);
}

// Whether a line of the sorted starts, each `width` columns wide, covers column x.
bool onLine(const std::vector<int>& starts, int x, int width) {
    const auto it = std::upper_bound(starts.begin(), starts.end(), x);
    return it != starts.begin() && x < *(it - 1) + width;
}

// Copies `n` column-major columns of `rows` pixels into the image's rows y and their mirror
// rows height − 1 − y, starting at column x0.
void copyOut(const QRgb* tile, int n, int rows, QRgb* pixels, qsizetype stride, int height,
             int x0) {
    const auto h = static_cast<std::size_t>(rows);
    const auto put = [&](int y, int c, QRgb v) {
        pixels[static_cast<qsizetype>(y) * stride + x0 + c] = v;
        pixels[static_cast<qsizetype>(height - 1 - y) * stride + x0 + c] = v;
    };
    int c = 0;
#if defined(__SSE2__)
    // Four columns by four rows at a time, transposed in registers.
    for (; c + 4 <= n; c += 4) {
        const QRgb* col = tile + static_cast<std::size_t>(c) * h;
        int y = 0;
        for (; y + 4 <= rows; y += 4) {
            const auto load = [&](int k) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    col + static_cast<std::size_t>(k) * h + static_cast<std::size_t>(y)));
            };
            const __m128i a = load(0), b = load(1), d = load(2), e = load(3);
            const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
            const __m128i de0 = _mm_unpacklo_epi32(d, e), de1 = _mm_unpackhi_epi32(d, e);
            const __m128i r[4] = {_mm_unpacklo_epi64(ab0, de0), _mm_unpackhi_epi64(ab0, de0),
                                  _mm_unpacklo_epi64(ab1, de1), _mm_unpackhi_epi64(ab1, de1)};
            for (int k = 0; k < 4; ++k) {
                const qsizetype top = static_cast<qsizetype>(y + k) * stride + x0 + c;
                const qsizetype bottom =
                    static_cast<qsizetype>(height - 1 - y - k) * stride + x0 + c;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + top), r[k]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + bottom), r[k]);
            }
        }
        for (; y < rows; ++y) {
            for (int k = 0; k < 4; ++k)
                put(y, c + k, col[static_cast<std::size_t>(k) * h + static_cast<std::size_t>(y)]);
        }
    }
#endif
    for (; c < n; ++c) {
        const QRgb* col = tile + static_cast<std::size_t>(c) * h;
        for (int y = 0; y < rows; ++y)
            put(y, c, col[y]);
    }
}

} // namespace

bool WaveStrip::keeps(const View& view, int shift) const {
    const View& old = view_;
    if (!old.gridColumn || !view.gridColumn || old.width != view.width ||
        old.height != view.height || old.secondsPerPixel != view.secondsPerPixel ||
        old.half != view.half || old.lineWidth != view.lineWidth || old.beatTop != view.beatTop ||
        old.background != view.background || old.opaque != view.opaque)
        return false;
    // A loop edge's coverage is taken from its place; a thousandth of a column changes no
    // pixel's level.
    constexpr double kSame = 1e-3;
    if (old.loop.has_value() != view.loop.has_value()) return false;
    if (view.loop && (std::abs(view.loop->first + shift - old.loop->first) > kSame ||
                      std::abs(view.loop->second + shift - old.loop->second) > kSame))
        return false;
    // The lines in the kept columns (and reaching into them) are the same ones.
    const int lo = std::max(0, -shift) - view.lineWidth, hi = view.width - std::max(0, shift);
    const auto kept = [&](const std::vector<int>& lines, int by) {
        std::vector<int> out;
        for (const int x : lines) {
            if (x - by >= lo && x - by < hi) out.push_back(x - by);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    return kept(view.beats, 0) == kept(old.beats, shift) &&
           kept(view.bars, 0) == kept(old.bars, shift);
}

const QImage& WaveStrip::paint(const WaveformPtr& wave, const View& view) {
    if (!wave) return image_;
    if (wave_ == wave && view_ == view && !image_.isNull()) {
        painted_ = 0;
        return image_;
    }
    const int w = view.width;
    if (wave_ == wave && !image_.isNull() && image_.width() == w &&
        image_.height() == view.height && view.gridColumn && view_.gridColumn) {
        const std::int64_t moved = *view.gridColumn - *view_.gridColumn;
        if (moved != 0 && std::abs(moved) < w && keeps(view, static_cast<int>(moved))) {
            const int shift = static_cast<int>(moved);
            const int keep = w - std::abs(shift);
            for (int y = 0; y < image_.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
                if (shift > 0) {
                    std::memmove(row, row + shift, static_cast<std::size_t>(keep) * sizeof(QRgb));
                } else {
                    std::memmove(row - shift, row, static_cast<std::size_t>(keep) * sizeof(QRgb));
                }
            }
            int painted = 0;
            const auto repaint = [&](int from, int to) {
                paintColumns(*wave, view, from, to);
                painted += to - from;
            };
            if (shift > 0) {
                repaint(keep, w);
            } else {
                repaint(0, -shift);
            }
            // A kept column that crossed an edge of the opaque part has the wrong ground.
            const QRect& o = view.opaque;
            const auto backed = [&](int x) {
                return !o.isEmpty() && x >= o.left() && x <= o.right();
            };
            const int lo = std::max(0, -shift), hi = std::min(w, keep - std::min(0, shift));
            for (int x = lo; x < hi;) {
                if (backed(x) == backed(x + shift)) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < hi && backed(end) != backed(end + shift))
                    ++end;
                repaint(x, end);
                x = end;
            }
            painted_ = painted;
            view_ = view;
            return image_;
        }
    }
    paint(*wave, view);
    wave_ = wave;
    view_ = view;
    return image_;
}

const QImage& WaveStrip::paint(const Waveform& wave, const View& view) {
    wave_.reset();
    const int w = std::max(1, view.width);
    const int h = std::max(1, view.height);
    if (image_.width() != w || image_.height() != h) {
        image_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }
    paintColumns(wave, view, 0, w);
    painted_ = w;
    return image_;
}

void WaveStrip::paintColumns(const Waveform& wave, const View& view, int from, int to) {
    const int h = image_.height();

    const std::int64_t count = std::min<std::int64_t>(
        wave.count,
        static_cast<std::int64_t>(std::min({wave.low.size(), wave.mid.size(), wave.high.size()})));
    const double yc = h / 2.0;
    const double pointsPerPixel = view.secondsPerPixel * Waveform::kPointsPerSecond;
    const double start = view.t0 * Waveform::kPointsPerSecond;
    const auto firstPoint = [&](int x) {
        // On the grid, from the column's own index, so a column is the same whichever
        // view it is painted for.
        if (view.gridColumn) return static_cast<double>(*view.gridColumn + x) * pointsPerPixel;
        return start + x * pointsPerPixel;
    };
    const struct {
        const std::vector<float>& v;
        double gain;
        QRgb rgb;
    } bands[3] = {{wave.low, 1.5, Theme::waveLow.rgb()},
                  {wave.mid, 1.0, Theme::waveMid.rgb()},
                  {wave.high, 0.9, Theme::waveHigh.rgb()}};
    const QRgb beat = premultiplied(Qt::white, kBeatOpacity);
    const QRgb bar = premultiplied(Qt::white, kBarOpacity);
    std::vector<int> beats = view.beats, bars = view.bars;
    std::sort(beats.begin(), beats.end());
    std::sort(bars.begin(), bars.end());
    // Everything here is symmetric about the middle row, so only the top half is built and
    // each of its rows is also written to its mirror row below.
    const int rows = (h + 1) / 2;
    const int beatTop = std::clamp(view.beatTop, 0, rows);
    // Rows [under, rows) of an opaque column start from the background; the mirror rows
    // below the middle follow.
    const bool backed = !view.opaque.isEmpty() && qAlpha(view.background) == 255;
    const int under = backed ? std::clamp(view.opaque.top(), 0, rows) : rows;
    const auto opaqueColumn = [&](int x) {
        return backed && x >= view.opaque.left() && x <= view.opaque.right();
    };
    tile_.resize(static_cast<std::size_t>(kTileColumns) * static_cast<std::size_t>(rows));
    const auto stride = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    auto* const pixels = reinterpret_cast<QRgb*>(image_.bits());

    for (int x0 = from; x0 < to; x0 += kTileColumns) {
        const int n = std::min(kTileColumns, to - x0);
        for (int c = 0; c < n; ++c) {
            const int x = x0 + c;
            QRgb* col = tile_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
            // The loop's tint, with its edge columns partly covered.
            QRgb base = 0;
            if (view.loop) {
                const double cover = std::clamp(std::min(x + 1.0, view.loop->second) -
                                                    std::max(double(x), view.loop->first),
                                                0.0, 1.0);
                if (cover > 0) base = premultiplied(Theme::play, kLoopOpacity * cover);
            }
            // The column's ground: the loop tint, over the well in the opaque part.
            const int backedFrom = opaqueColumn(x) ? under : rows;
            const QRgb ground[2] = {base, over(base, view.background)};
            const auto fillRows = [&](int from, const QRgb(&colour)[2]) {
                const int split = std::max(from, backedFrom);
                fillPixels(col + from, std::max(split - from, 0), colour[0]);
                fillPixels(col + split, rows - split, colour[1]);
            };
            fillRows(0, ground);
            if (onLine(beats, x, view.lineWidth)) {
                const QRgb lined[2] = {over(beat, ground[0]), over(beat, ground[1])};
                fillRows(beatTop, lined);
            }
            const double f0 = firstPoint(x);
            const double f1 = f0 + pointsPerPixel;
            if (count >= 2 && f1 >= 0 && f0 <= static_cast<double>(count - 1)) {
                for (const auto& b : bands) {
                    const double a = columnPeak(b.v, count, f0, f1, b.gain);
                    if (a > 0) span(col, rows, yc - a * view.half, yc + a * view.half, b.rgb);
                }
            }
            if (onLine(bars, x, view.lineWidth)) {
                for (int y = 0; y < rows; ++y)
                    col[y] = over(bar, col[y]);
            }
        }
        copyOut(tile_.data(), n, rows, pixels, stride, h, x0);
    }
}

} // namespace padloom
