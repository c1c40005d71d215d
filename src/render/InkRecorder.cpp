// Where a layer puts ink, and where two drawings of it differ.
#include "render/InkRecorder.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace padloom {
namespace {

constexpr double kMiterReach = 5;   // a miter join of limit 10 reaches 5 pen widths out
constexpr double kAntialiasPad = 2; // device pixels around every box

} // namespace

class InkRecorder::Engine : public QPaintEngine {
  public:
    explicit Engine(InkRecorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyPen) pen_ = state.pen();
    }

    void drawPath(const QPainterPath& path) override { stroked(path.controlPointRect()); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        stroked(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override {
        stroked(QPolygon(QList<QPoint>(points, points + count)).boundingRect());
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(rects[i]);
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(rects[i]));
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(lines[i].p1(), lines[i].p2()).normalized());
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(QPointF(lines[i].p1()), QPointF(lines[i].p2())).normalized());
    }
    void drawEllipse(const QRectF& r) override { stroked(r); }
    void drawEllipse(const QRect& r) override { stroked(QRectF(r)); }
    void drawPoints(const QPointF* points, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(points[i], QSizeF(0, 0)));
    }
    void drawPoints(const QPoint* points, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(QPointF(points[i]), QSizeF(0, 0)));
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { filled(r); }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override { filled(r); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&,
                   Qt::ImageConversionFlags) override {
        filled(r);
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // Glyph runs arrive without metrics: those cannot be bounded here.
        if (item.width() <= 0 || item.ascent() <= 0) {
            owner_.addAll();
            return;
        }
        // Overhangs of italic or wide glyphs reach past the advance: an ascent either side.
        const double a = item.ascent();
        filled(QRectF(p.x() - a, p.y() - a, item.width() + 2 * a, a + item.descent()));
    }

  private:
    void stroked(const QRectF& r) {
        double pad = 0;
        if (pen_.style() != Qt::NoPen) pad = std::max(pen_.widthF(), 1.0) * kMiterReach;
        filled(r.adjusted(-pad, -pad, pad, pad));
    }
    void filled(const QRectF& r) { owner_.add(*painter(), r, kAntialiasPad); }

    InkRecorder& owner_;
    QPen pen_;
};

InkRecorder::InkRecorder(const QImage& like)
    : like_(like), engine_(std::make_unique<Engine>(*this)) {}

InkRecorder::~InkRecorder() = default;

QPaintEngine* InkRecorder::paintEngine() const {
    return engine_.get();
}

int InkRecorder::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth:
        return like_.width();
    case PdmHeight:
        return like_.height();
    case PdmWidthMM:
        return like_.widthMM();
    case PdmHeightMM:
        return like_.heightMM();
    case PdmNumColors:
        return like_.colorCount();
    case PdmDepth:
        return like_.depth();
    case PdmDpiX:
        return like_.logicalDpiX();
    case PdmDpiY:
        return like_.logicalDpiY();
    case PdmPhysicalDpiX:
        return like_.physicalDpiX();
    case PdmPhysicalDpiY:
        return like_.physicalDpiY();
    case PdmDevicePixelRatio:
        return static_cast<int>(like_.devicePixelRatio());
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(like_.devicePixelRatio() * devicePixelRatioFScale());
    default:
        return 0;
    }
}

void InkRecorder::add(const QPainter& p, const QRectF& box, double pad) {
    const QRectF d = p.combinedTransform().mapRect(box).adjusted(-pad, -pad, pad, pad);
    const QRect whole(0, 0, like_.width(), like_.height());
    const QRect r = d.toAlignedRect() & whole;
    if (!r.isEmpty()) ink_ += r;
}

void InkRecorder::addAll() {
    ink_ += QRect(0, 0, like_.width(), like_.height());
}

InkRecorder* InkRecorder::of(const QPainter& p) {
    return dynamic_cast<InkRecorder*>(p.device());
}

QRegion changedPixels(const QImage& a, const QImage& b, const QRegion& region, int tile) {
    QRegion changed;
    if (a.size() != b.size() || a.format() != b.format()) return region;
    const int bytes = a.depth() / 8;
    const QRect whole = a.rect();
    for (const QRect& area : region) {
        const QRect r = area & whole;
        const auto rowAt = static_cast<std::size_t>(r.left() * bytes);
        const auto rowBytes = static_cast<std::size_t>(r.width() * bytes);
        for (int y0 = r.top(); y0 <= r.bottom(); y0 += tile) {
            const int y1 = std::min(y0 + tile, r.bottom() + 1);
            // Most of a redrawn layer is as it was: a band of rows compared whole, a long
            // comparison each, is passed over before it is cut into tiles.
            bool differs = false;
            for (int y = y0; y < y1 && !differs; ++y)
                differs = std::memcmp(a.constScanLine(y) + rowAt, b.constScanLine(y) + rowAt,
                                      rowBytes) != 0;
            if (!differs) continue;
            for (int x0 = r.left(); x0 <= r.right(); x0 += tile) {
                const int x1 = std::min(x0 + tile, r.right() + 1);
                const auto n = static_cast<std::size_t>((x1 - x0) * bytes);
                for (int y = y0; y < y1; ++y) {
                    const std::size_t at = static_cast<std::size_t>(x0 * bytes);
                    if (std::memcmp(a.constScanLine(y) + at, b.constScanLine(y) + at, n) != 0) {
                        changed += QRect(x0, y0, x1 - x0, y1 - y0);
                        break;
                    }
                }
            }
        }
    }
    return changed;
}

} // namespace padloom
