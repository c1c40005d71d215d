// Per-column band spans for the scrolling waveform lanes.
#include "render/WaveStrip.h"

#include "render/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace padloom {
namespace {

// The band's envelope at fractional band point `f` (linear between points, as the band
// polygons are), 0 outside the track.
double envelope(const std::vector<float>& v, std::int64_t count, double f, double gain) {
    if (f < 0 || count < 2) return 0;
    const auto i = static_cast<std::int64_t>(f);
    if (i >= count - 1) return i == count - 1 ? std::min(gain * v[count - 1], 1.0) : 0;
    const double k = f - static_cast<double>(i);
    const double a = v[static_cast<std::size_t>(i)] * (1 - k) + v[static_cast<std::size_t>(i + 1)] * k;
    return std::min(gain * a, 1.0);
}

// The largest envelope over the column [f0, f1] of band points.
double columnPeak(const std::vector<float>& v, std::int64_t count, double f0, double f1, double gain) {
    double peak = std::max(envelope(v, count, f0, gain), envelope(v, count, f1, gain));
    for (auto j = static_cast<std::int64_t>(std::ceil(std::max(f0, 0.0)));
         j <= f1 && j < count; ++j) {
        peak = std::max(peak, std::min(gain * v[static_cast<std::size_t>(j)], 1.0));
    }
    return peak;
}

// Fills rows [top, bottom) of column x with `rgb`, blending the partial end pixels.
void span(QImage& img, int x, double top, double bottom, QRgb rgb) {
    const int h = img.height();
    top = std::max(top, 0.0);
    bottom = std::min(bottom, static_cast<double>(h));
    if (bottom <= top) return;
    const int y0 = static_cast<int>(top);
    const int y1 = static_cast<int>(std::ceil(bottom)) - 1;
    const auto stride = img.bytesPerLine() / 4;
    auto* col = reinterpret_cast<QRgb*>(img.bits()) + x;
    const auto blend = [&](int y, double cover) {
        QRgb& px = col[static_cast<qsizetype>(y) * stride];
        const int a = static_cast<int>(cover * 255 + 0.5);
        // Source-over of an opaque colour at coverage a onto a premultiplied pixel.
        const auto mix = [&](int s, int d) { return (s * a + d * (255 - a)) / 255; };
        px = qRgba(mix(qRed(rgb), qRed(px)), mix(qGreen(rgb), qGreen(px)), mix(qBlue(rgb), qBlue(px)),
                   mix(255, qAlpha(px)));
    };
    if (y0 == y1) {
        blend(y0, bottom - top);
        return;
    }
    blend(y0, static_cast<double>(y0 + 1) - top);
    for (int y = y0 + 1; y < y1; ++y) col[static_cast<qsizetype>(y) * stride] = rgb;
    blend(y1, bottom - static_cast<double>(y1));
}

} // namespace

const QImage& WaveStrip::paint(const Waveform& wave, const View& view) {
    const int w = std::max(1, static_cast<int>(std::lround(view.widthPoints * view.scale)));
    const int h = std::max(1, static_cast<int>(std::lround(view.heightPoints * view.scale)));
    if (image_.width() != w || image_.height() != h) {
        image_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    }
    image_.fill(Qt::transparent);
    const std::int64_t count = std::min<std::int64_t>(
        wave.count, static_cast<std::int64_t>(std::min({wave.low.size(), wave.mid.size(), wave.high.size()})));
    if (count < 2) return image_;
    const double yc = h / 2.0;
    const double half = view.half * view.scale;
    const double pointsPerPixel = view.secondsPerPoint / view.scale * Waveform::kPointsPerSecond;
    const double start = view.t0 * Waveform::kPointsPerSecond;
    const struct {
        const std::vector<float>& v;
        double gain;
        QRgb rgb;
    } bands[3] = {{wave.low, 1.5, Theme::waveLow.rgb()},
                  {wave.mid, 1.0, Theme::waveMid.rgb()},
                  {wave.high, 0.9, Theme::waveHigh.rgb()}};
    for (int x = 0; x < w; ++x) {
        const double f0 = start + x * pointsPerPixel;
        const double f1 = f0 + pointsPerPixel;
        if (f1 < 0 || f0 > static_cast<double>(count - 1)) continue;
        for (const auto& b : bands) {
            const double a = columnPeak(b.v, count, f0, f1, b.gain);
            if (a <= 0) continue;
            span(image_, x, yc - a * half, yc + a * half, b.rgb);
        }
    }
    return image_;
}

} // namespace padloom
