#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegion>

#include <memory>

namespace padloom {

/// A paint device that draws nothing and keeps, in device pixels, a box around everything
/// painted on it: where a layer drawn the same way on an image of the same metrics puts ink.
/// The boxes are generous (pens, joins, antialiasing, glyph overhangs); anything it cannot
/// bound counts as the whole device. Used to find what changed between two drawings of a
/// cached layer without comparing every pixel. main thread only
class InkRecorder : public QPaintDevice {
  public:
    /// A recorder with the size and resolution of `like`.
    explicit InkRecorder(const QImage& like);
    ~InkRecorder() override;

    /// The union of the boxes painted so far, device pixels, inside the device.
    const QRegion& ink() const { return ink_; }
    /// Adds `box`, in `p`'s user space, padded by `pad` device pixels.
    void add(const QPainter& p, const QRectF& box, double pad = 2);
    /// Adds the whole device.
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
    std::unique_ptr<Engine> engine_;
};

/// The part of `region` (device pixels) where `a` and `b`, two images of one size and format,
/// differ, as whole tiles of `tile` pixels clipped to the region.
QRegion changedPixels(const QImage& a, const QImage& b, const QRegion& region, int tile = 16);

} // namespace padloom
