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

// Multiplies the pen width in `stroked`: a 2-wide pen pads the box by 10 units each side, in the
// painter's coordinates before the transform maps them.
constexpr double kMiterReach = 5;   // a miter join of limit 10 reaches 5 pen widths out
// Added by `add` after the box is mapped to device pixels, so it does not scale with the
// transform.
constexpr double kAntialiasPad = 2; // device pixels around every box

// Folds the four numbers into the digest in a fixed order, so a moved or resized box digests
// differently.
void digestRect(std::size_t& h, const QRectF& r) {
    for (const double v : {r.x(), r.y(), r.width(), r.height()}) digestInto(h, v);
}

void digestPoint(std::size_t& h, const QPointF& p) {
    digestInto(h, p.x());
    digestInto(h, p.y());
}

// A value no other digest shares: for what cannot be told apart (gradients, textures).
std::size_t unique() {
    // Each call raises the counter, and the odd multiplier keeps different counts giving different
    // products, so a digest mixed with it matches no other and its mark always counts as changed.
    static std::size_t next = 0;
    return 0x5bd1e995u * ++next;
}

} // namespace

// A paint engine that puts no pixels anywhere: each draw call becomes a device box and a digest of
// its geometry and painter state, handed to the owning recorder.
class InkRecorder::Engine : public QPaintEngine {
  public:
    // Declaring every feature keeps QPainter from emulating features here, so each primitive
    // arrives as it was drawn.
    explicit Engine(InkRecorder& owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Copies only the state QPainter marks dirty. The clip is kept as its bounding rectangle, or
    // an empty one with clipping off, so a change of clip changes the digest of later calls.
    void updateState(const QPaintEngineState& state) override {
        const auto dirty = state.state();
        if (dirty & QPaintEngine::DirtyPen) pen_ = state.pen();
        if (dirty & QPaintEngine::DirtyBrush) brush_ = state.brush();
        if (dirty & QPaintEngine::DirtyOpacity) opacity_ = state.opacity();
        if (dirty & QPaintEngine::DirtyCompositionMode) mode_ = state.compositionMode();
        if (dirty & QPaintEngine::DirtyHints) hints_ = state.renderHints();
        if (dirty & (QPaintEngine::DirtyClipEnabled | QPaintEngine::DirtyClipRegion | QPaintEngine::DirtyClipPath))
            clip_ = state.isClipEnabled() ? painter()->clipBoundingRect() : QRectF();
    }

    // Each primitive seeds its digest with its own number (1 to 15), so the same coordinates drawn
    // as two kinds of primitive digest apart.
    void drawPath(const QPainterPath& path) override {
        std::size_t h = 1;
        digestInto(h, static_cast<int>(path.fillRule()));
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            digestInto(h, static_cast<int>(e.type));
            digestPoint(h, e);
        }
        // The control-point rectangle contains the whole curve, so it bounds the path's ink.
        stroked(path.controlPointRect(), h);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        std::size_t h = 2;
        digestInto(h, static_cast<int>(mode));
        for (int i = 0; i < count; ++i) digestPoint(h, points[i]);
        stroked(QPolygonF(QList<QPointF>(points, points + count)).boundingRect(), h);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        std::size_t h = 3;
        digestInto(h, static_cast<int>(mode));
        for (int i = 0; i < count; ++i) digestPoint(h, points[i]);
        stroked(QPolygon(QList<QPoint>(points, points + count)).boundingRect(), h);
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(rects[i], shape(4, rects[i]));
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(rects[i]), shape(5, rects[i]));
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(lines[i].p1(), lines[i].p2()).normalized(), shape(6, QRectF(lines[i].p1(), lines[i].p2())));
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF r(QPointF(lines[i].p1()), QPointF(lines[i].p2()));
            stroked(r.normalized(), shape(7, r));
        }
    }
    void drawEllipse(const QRectF& r) override { stroked(r, shape(8, r)); }
    void drawEllipse(const QRect& r) override { stroked(QRectF(r), shape(9, r)); }
    void drawPoints(const QPointF* points, int count) override {
        for (int i = 0; i < count; ++i)
            stroked(QRectF(points[i], QSizeF(0, 0)), shape(10, QRectF(points[i], QSizeF(0, 0))));
    }
    void drawPoints(const QPoint* points, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF r(QPointF(points[i]), QSizeF(0, 0));
            stroked(r, shape(11, r));
        }
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        // Pictures take no pen pad, and their digest carries the cache key, which Qt changes
        // whenever the pixels change.
        filled(r, picture(12, r, pm.cacheKey(), sr));
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& at) override {
        filled(r, picture(13, r, pm.cacheKey(), QRectF(at, QSizeF())));
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags) override {
        filled(r, picture(14, r, image.cacheKey(), sr));
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // Glyph runs arrive without metrics: those cannot be bounded here.
        if (item.width() <= 0 || item.ascent() <= 0) {
            // The whole layer is marked, under a one-off digest.
            owner_.addAll();
            return;
        }
        std::size_t h = 15;
        digestPoint(h, p);
        digestInto(h, item.text().toStdString());
        digestInto(h, item.font().key().toStdString());
        // Overhangs of italic or wide glyphs reach past the advance: an ascent either side.
        const double a = item.ascent();
        // Baseline at (100, 40), ascent 10, width 50, descent 3: the box spans x 90 to 160 and y
        // 30 to 43.
        filled(QRectF(p.x() - a, p.y() - a, item.width() + 2 * a, a + item.descent()), h);
    }

  private:
    static std::size_t shape(int kind, const QRectF& r) {
        std::size_t h = static_cast<std::size_t>(kind);
        digestRect(h, r);
        return h;
    }
    static std::size_t picture(int kind, const QRectF& r, qint64 key, const QRectF& source) {
        std::size_t h = shape(kind, r);
        digestInto(h, key);
        digestRect(h, source);
        return h;
    }
    // The painter's state as it bears on the pixels: pen, brush, opacity, mode, hints, clip.
    std::size_t withState(std::size_t h, bool stroke) const {
        if (stroke) {
            digestInto(h, static_cast<int>(pen_.style()));
            if (pen_.style() != Qt::NoPen) {
                digestInto(h, pen_.widthF());
                digestInto(h, static_cast<int>(pen_.capStyle()));
                digestInto(h, static_cast<int>(pen_.joinStyle()));
                h = withBrush(h, pen_.brush());
            }
        }
        h = withBrush(h, brush_);
        digestInto(h, opacity_);
        digestInto(h, static_cast<int>(mode_));
        digestInto(h, hints_.toInt());
        digestRect(h, clip_);
        return h;
    }
    static std::size_t withBrush(std::size_t h, const QBrush& b) {
        digestInto(h, static_cast<int>(b.style()));
        if (b.style() == Qt::NoBrush) return h;
        // Gradients and textures cannot be compared here, so each drawing of one counts as
        // changed.
        if (b.style() != Qt::SolidPattern) return h ^ unique(); // gradients and textures
        digestInto(h, quint64(b.color().rgba64()));
        return h;
    }
    void stroked(const QRectF& r, std::size_t h) {
        double pad = 0;
        // A 1.5-wide pen pads by 7.5; a pen thinner than 1, or a cosmetic zero width, still pads
        // by 5.
        if (pen_.style() != Qt::NoPen) pad = std::max(pen_.widthF(), 1.0) * kMiterReach;
        owner_.add(*painter(), r.adjusted(-pad, -pad, pad, pad), withState(h, true), kAntialiasPad);
    }
    void filled(const QRectF& r, std::size_t h) {
        owner_.add(*painter(), r, withState(h, false), kAntialiasPad);
    }

    InkRecorder& owner_;
    QPen pen_;
    QBrush brush_;
    double opacity_ = 1;
    QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
    QPainter::RenderHints hints_;
    QRectF clip_;
};

InkRecorder::InkRecorder(const QImage& like)
    : like_(like), engine_(std::make_unique<Engine>(*this)) {}

InkRecorder::~InkRecorder() = default;

QPaintEngine* InkRecorder::paintEngine() const {
    return engine_.get();
}

// Every size and resolution query answers from the template image, so painting here lays out
// exactly as on a real layer of that size.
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
        // The ratio is truncated: 1.5 answers 1.
        return static_cast<int>(like_.devicePixelRatio());
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(like_.devicePixelRatio() * devicePixelRatioFScale());
    default:
        return 0;
    }
}

// Maps the box through the painter's whole transform, pads it and rounds outward, then clips it to
// the image. At scale 2 with pad 2, box (10, 10, 20, 5) becomes (18, 18, 44, 14). The transform's
// six numbers go into the digest, so the same call under another transform differs.
void InkRecorder::add(const QPainter& p, const QRectF& box, std::size_t digest, double pad) {
    const QTransform& T = p.combinedTransform();
    const QRectF d = T.mapRect(box).adjusted(-pad, -pad, pad, pad);
    const QRect whole(0, 0, like_.width(), like_.height());
    const QRect r = d.toAlignedRect() & whole;
    for (const double v : {T.m11(), T.m12(), T.m21(), T.m22(), T.dx(), T.dy()}) digestInto(digest, v);
    // The mark is kept even when its rectangle fell off the image; only a non-empty rectangle
    // grows the ink region.
    marks_.push_back({r, digest});
    if (!r.isEmpty()) ink_ += r;
}

void InkRecorder::addAll() {
    const QRect whole(0, 0, like_.width(), like_.height());
    marks_.push_back({whole, unique()});
    ink_ += whole;
}

// Null when the painter's device is not a recorder, so drawing code can tell a recording pass from
// real painting.
InkRecorder* InkRecorder::of(const QPainter& p) {
    return dynamic_cast<InkRecorder*>(p.device());
}

// Different sizes or formats return the whole region unchanged. Otherwise the result is the union
// of whole tiles, each `tile` pixels square, in which some row differs. `tile` must be positive,
// or the loops never advance.
QRegion changedPixels(const QImage& a, const QImage& b, const QRegion& region, int tile) {
    QRegion changed;
    if (a.size() != b.size() || a.format() != b.format()) return region;
    const int bytes = a.depth() / 8;
    const QRect whole = a.rect();
    for (const QRect& area : region) {
        const QRect r = area & whole;
        // The area's left edge, as a byte offset into each scanline.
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
            // Tiles are cut short at the area's right and bottom edges: an area 40 pixels wide
            // with tile 16 gives columns of 16, 16 and 8.
            for (int x0 = r.left(); x0 <= r.right(); x0 += tile) {
                const int x1 = std::min(x0 + tile, r.right() + 1);
                const auto n = static_cast<std::size_t>((x1 - x0) * bytes);
                for (int y = y0; y < y1; ++y) {
                    const std::size_t at = static_cast<std::size_t>(x0 * bytes);
                    // One differing row marks the whole tile, so the remaining rows are skipped.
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
