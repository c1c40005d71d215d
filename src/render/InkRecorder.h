#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegion>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace padloom {

/// A paint device that draws nothing and keeps, in device pixels, a box around everything
/// painted on it: where a layer drawn the same way on an image of the same metrics puts ink.
/// The boxes are generous (pens, joins, antialiasing, glyph overhangs); anything it cannot
/// bound counts as the whole device. Each drawing operation also leaves a mark: its box and
/// a digest of what it draws (shape, place, colours, text), so that of two recordings of a
/// layer with as many operations, the marks that differ bound all that can have changed.
/// Used to find what changed between two drawings of a cached layer without comparing every
/// pixel. main thread only
class InkRecorder : public QPaintDevice {
  public:
    /// One drawing operation: its box (device pixels, maybe empty) and digest.
    struct Mark {
        QRect box;
        std::size_t digest = 0;
    };

    /// A recorder with the size and resolution of `like`.
    explicit InkRecorder(const QImage& like);
    ~InkRecorder() override;

    /// The union of the boxes painted so far, device pixels, inside the device.
    const QRegion& ink() const { return ink_; }
    /// Every operation recorded, in drawing order.
    const std::vector<Mark>& marks() const { return marks_; }
    /// Adds `box`, in `p`'s user space, padded by `pad` device pixels, for an operation whose
    /// content (all but its place and `p`'s transform, which the mark adds) hashes to `digest`.
    void add(const QPainter& p, const QRectF& box, std::size_t digest, double pad = 2);
    /// Adds the whole device, for an operation that cannot be bounded or told apart: its mark
    /// differs from every other.
    void addAll();

    /// The recorder `p` paints on, or null when it paints on anything else.
    static InkRecorder* of(const QPainter& p);

    QPaintEngine* paintEngine() const override;

  protected:
    int metric(PaintDeviceMetric metric) const override;

  private:
    class Engine;
    const QImage& like_;
    QRegion ink_;
    std::vector<Mark> marks_;
    std::unique_ptr<Engine> engine_;
};

/// Folds `v`'s hash into the digest `h`.
template <class T> void digestInto(std::size_t& h, const T& v) {
    h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

/// The part of `region` (device pixels) where `a` and `b`, two images of one size and format,
/// differ, as whole tiles of `tile` pixels clipped to the region.
QRegion changedPixels(const QImage& a, const QImage& b, const QRegion& region, int tile = 16);

} // namespace padloom
