// Frame composition: cached static and text layers around the live layer, and the area a
// frame changes.
#include "render/DeckView.h"

#include "render/InkRecorder.h"
#include "render/LaneView.h"
#include "render/LayerVersions.h"
#include "render/Paint.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kOverviewPad = 1;     // points around an overview its antialiasing may reach
constexpr double kPlainEndMargin = 10;     // the lane's rounded right-hand end, left out, points
constexpr double kMinPlainLaneWidth = 60;  // narrower lanes have no plain area worth filling

QRect deviceRect(const QRectF& points, double scale) {
    return QRectF(points.x() * scale, points.y() * scale, points.width() * scale,
                  points.height() * scale)
        .toAlignedRect();
}

QRect pointRect(const Rect& r) {
    return qt(r).toAlignedRect();
}

void setUp(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

bool rowIs(const QImage& image, int y, int x0, int x1, QRgb c) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    return std::all_of(row + x0, row + x1, [c](QRgb v) { return v == c; });
}

// The band of `area` (whole rows, trimmed at top and bottom) whose pixels all hold the
// opaque colour found at its middle; nothing when there is none.
std::optional<std::pair<QRect, QRgb>> plainArea(const QImage& image, const QRect& area) {
    const QRect r = area & image.rect();
    if (r.width() < 1 || r.height() < 1) return std::nullopt;
    const QRgb c = image.pixel(r.center());
    if (qAlpha(c) != 255) return std::nullopt;
    int top = r.top(), bottom = r.bottom();
    while (top <= bottom && !rowIs(image, top, r.left(), r.right() + 1, c))
        ++top;
    while (bottom >= top && !rowIs(image, bottom, r.left(), r.right() + 1, c))
        --bottom;
    if (top > bottom) return std::nullopt;
    for (int y = top; y <= bottom; ++y) {
        if (!rowIs(image, y, r.left(), r.right() + 1, c)) return std::nullopt;
    }
    return std::make_pair(QRect(QPoint(r.left(), top), QPoint(r.right(), bottom)), c);
}

// Where the static layer is one plain colour under each lane's strip (the lane's label on
// the left and its rounded right-hand corners left out).
std::vector<std::pair<QRect, QRgb>> findPlainAreas(const QImage& image, const Layout& layout,
                                                   double scale) {
    std::vector<std::pair<QRect, QRgb>> out;
    if (layout.compact || image.format() != QImage::Format_ARGB32_Premultiplied) return out;
    for (const Rect& lane : layout.lanes) {
        if (lane.width() <= kMinPlainLaneWidth) continue;
        const QRect box = deviceRect(QRectF(lane.minX() + LaneView::kLabelWidth, lane.minY(),
                                            lane.width() - (LaneView::kLabelWidth + kPlainEndMargin),
                                            lane.height()),
                                     scale);
        if (auto a = plainArea(image, box)) out.push_back(*a);
    }
    return out;
}

// Where a new drawing, recorded in `now`, may differ from the last one, whose marks and ink
// were `last` and `lastInk`: the boxes, before and now, of the marks that differ; wherever
// either put ink when the two have different numbers of operations.
QRegion differing(const InkRecorder& now, const std::vector<InkRecorder::Mark>& last, const QRegion& lastInk) {
    const std::vector<InkRecorder::Mark>& marks = now.marks();
    if (marks.size() != last.size()) return lastInk | now.ink();
    QRegion dirty;
    for (std::size_t k = 0; k < marks.size(); ++k) {
        if (marks[k].digest == last[k].digest) continue;
        dirty += last[k].box;
        dirty += marks[k].box;
    }
    return dirty;
}

} // namespace

const ViewState& DeckView::view() const {
    static const ViewState none;
    return view_ ? *view_ : none;
}

std::optional<QRegion> DeckView::refreshStatic(const AppModel& model, const Canvas& canvas,
                                               const LiveInputs* inputs) {
    const Layout& layout = model.layout();
    const std::size_t version = LayerVersions::staticVersionWithoutOverviews(model);
    const std::array<const void*, 2> waves{model.deck(0).wave.get(), model.deck(1).wave.get()};
    StaticCache& c = static_;
    if (c.version == version && c.canvas == canvas && c.waves == waves) return QRegion();
    // The overviews alone are redrawn where the layer has them over the plain panel.
    const bool overviewsOnly = c.version == version && c.canvas == canvas && !layout.compact;
    if (overviewsOnly) {
        QRegion changed;
        QPainter p(&c.image);
        setUp(p);
        for (int i = 0; i < 2; ++i) {
            if (c.waves[i] == waves[i]) continue;
            const Layout::DeckLayout& D = layout.decks[i];
            if (D.panel.width() <= Renderer::kMinPanelWidth) continue;
            const QRect box = deviceRect(
                qt(D.overview).adjusted(-kOverviewPad, -kOverviewPad, kOverviewPad, kOverviewPad),
                canvas.scale);
            p.save();
            p.setClipRect(box);
            p.fillRect(box, Theme::panel);
            p.scale(canvas.scale, canvas.scale);
            Renderer(model, layout, 0, inputs, view()).drawOverview(p, i);
            p.restore();
            changed += box;
        }
        p.end();
        c.plain = findPlainAreas(c.image, layout, canvas.scale);
        c.waves = waves;
        ++overviewRedraws_;
        return changed;
    }
    c.image = makeCanvasImage(canvas.width, canvas.height, canvas.scale);
    QPainter p(&c.image);
    setUp(p);
    p.scale(canvas.scale, canvas.scale);
    Renderer(model, layout, 0, inputs, view()).drawStatic(p);
    p.end();
    c.plain = findPlainAreas(c.image, layout, canvas.scale);
    c.version = version;
    c.canvas = canvas;
    c.waves = waves;
    ++c.redraws;
    return std::nullopt;
}

std::optional<QRegion> DeckView::refreshText(const AppModel& model, const Canvas& canvas,
                                             const LiveInputs* inputs) {
    const std::size_t version = LayerVersions::textVersion(model, view());
    TextCache& c = text_;
    const QSize size(std::max(1, static_cast<int>(std::lround(canvas.width * canvas.scale))),
                     std::max(1, static_cast<int>(std::lround(canvas.height * canvas.scale))));
    const bool sameCanvas = c.canvas == canvas && c.image.size() == size;
    if (c.version == version && sameCanvas) return QRegion();
    const Renderer renderer(model, model.layout(), 0, inputs, view());
    if (!sameCanvas) c.image = makeCanvasImage(canvas.width, canvas.height, canvas.scale);
    InkRecorder recorder(c.image);
    {
        QPainter p(&recorder);
        setUp(p);
        p.scale(canvas.scale, canvas.scale);
        renderer.drawText(p);
    }
    const QRegion dirty = sameCanvas ? differing(recorder, c.marks, c.ink) : recorder.ink();
    std::vector<std::pair<QRect, QImage>> before;
    if (sameCanvas) {
        for (const QRect& r : dirty)
            before.emplace_back(r, c.image.copy(r));
    }
    if (!dirty.isEmpty()) {
        // Every operation that reaches into the area is drawn again, in order, so that
        // overlapping ink composes as in a whole drawing.
        QPainter p(&c.image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : dirty)
            p.fillRect(r, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setClipRegion(dirty);
        setUp(p);
        p.scale(canvas.scale, canvas.scale);
        renderer.drawText(p);
    }
    std::optional<QRegion> changed;
    if (sameCanvas) {
        changed = QRegion();
        for (const auto& [r, old] : before)
            *changed += changedPixels(old, c.image.copy(r), QRegion(old.rect())).translated(r.topLeft());
    }
    c.ink = recorder.ink();
    c.marks = recorder.marks();
    c.version = version;
    c.canvas = canvas;
    ++c.redraws;
    return changed;
}

void DeckView::draw(QPainter& p, AppModel& model, double width, double height, double time,
                    bool forOverlay, double scale, const LiveInputs* inputs) {
    if (forOverlay == model.overlay()) model.frame({width, height}, time);
    paint(p, model, width, height, time, scale, inputs);
}

std::vector<QRect> DeckView::changes(const AppModel& model, double width, double height,
                                     double time, double scale, const LiveInputs* inputs,
                                     bool whole) {
    const Canvas canvas{width, height, scale};
    const QRect all(0, 0, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    bool everything = whole || recorded_ != canvas;
    QRegion device;
    const std::optional<QRegion> staticChange = refreshStatic(model, canvas, inputs);
    const std::optional<QRegion> textChange = refreshText(model, canvas, inputs);
    if (!staticChange || !textChange) {
        everything = true;
    } else {
        device = *staticChange | *textChange;
    }
    std::vector<Renderer::LivePart> parts =
        Renderer(model, model.layout(), time, inputs, view()).liveParts();
    std::vector<QRect> boxes;
    const auto add = [&](const QRect& r) {
        const QRect inside = r & all;
        if (!inside.isEmpty()) boxes.push_back(inside);
    };
    if (!everything && parts.size() == parts_.size()) {
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (parts[k].key == parts_[k].key) continue;
            if (parts[k].sweeps && parts[k].boxes.size() == parts_[k].boxes.size()) {
                for (std::size_t j = 0; j < parts[k].boxes.size(); ++j)
                    add(pointRect(parts_[k].boxes[j]) | pointRect(parts[k].boxes[j]));
                continue;
            }
            for (const Rect& box : parts_[k].boxes)
                add(pointRect(box));
            // A part keeps its boxes while its layout stays; new ones only when they moved.
            for (const Rect& box : parts[k].boxes) {
                const QRect r = pointRect(box);
                if (std::find(boxes.begin(), boxes.end(), r & all) == boxes.end()) add(r);
            }
        }
        for (const QRect& r : device)
            add(QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale)
                    .toAlignedRect());
    } else {
        everything = true;
    }
    parts_ = std::move(parts);
    recorded_ = canvas;
    if (everything) return {all};
    return boxes;
}

void DeckView::paint(QPainter& p, AppModel& model, double width, double height, double time,
                     double scale, const LiveInputs* inputs, const std::vector<QRect>* boxes) {
    const Canvas canvas{width, height, scale};
    refreshStatic(model, canvas, inputs);
    refreshText(model, canvas, inputs);
    const Layout& layout = model.layout();
    const QImage& text = text_.image;
    const Renderer renderer(model, layout, time, inputs, view());

    p.save();
    setUp(p);
    // Where the canvas's top-left pixel lies on the device: a widget inside a window sits
    // below the menu bar.
    const QPointF corner = p.deviceTransform().map(QPointF(0, 0));
    const QPoint origin(static_cast<int>(std::lround(corner.x())),
                        static_cast<int>(std::lround(corner.y())));
    // Device-pixel copies need a transform of plain scale and translation.
    if (!boxes || p.deviceTransform().type() > QTransform::TxScale) {
        const QRectF target(0, 0, width, height);
        // The full layout's static layer covers every pixel with opaque paint, so it is
        // copied rather than blended (the overlay panel's rounded corners need the blend).
        if (!layout.compact) p.setCompositionMode(QPainter::CompositionMode_Source);
        if (p.deviceTransform().type() > QTransform::TxScale) {
            p.drawImage(target, static_.image);
        } else {
            p.save();
            paint::useDevicePixels(p);
            paint::drawImageBands(p, origin, static_.image, static_.image.rect());
            p.restore();
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        renderer.drawLive(p);
        if (p.deviceTransform().type() > QTransform::TxScale) {
            p.drawImage(target, text);
        } else {
            p.save();
            paint::useDevicePixels(p);
            paint::drawImageBands(p, origin, text, text.rect());
            p.restore();
        }
        p.restore();
        return;
    }
    const std::vector<Renderer::LivePart> parts = renderer.liveParts();
    const QTransform world = p.worldTransform();
    // The lanes' strips paint these pixels opaquely over the well: nothing goes under them.
    QRegion covered;
    for (int i = 0; i < 2 && !layout.compact; ++i)
        covered += renderer.laneStrip(i, p.deviceTransform()).opaque.translated(-origin);
    for (const QRect& box : *boxes) {
        const QRect pixels = deviceRect(QRectF(box), scale) & static_.image.rect();
        if (pixels.isEmpty()) continue;
        // One rectangle of clip keeps the raster engine on its plain copy and fill paths.
        p.save();
        paint::useDevicePixels(p);
        p.setClipRect(pixels.translated(origin), Qt::IntersectClip);
        if (!layout.compact) p.setCompositionMode(QPainter::CompositionMode_Source);
        // Plain areas are filled (the colour is opaque, so either mode gives it exactly).
        QRegion copied = QRegion(pixels) - covered;
        for (const auto& [area, colour] : static_.plain) {
            const QRegion plain = QRegion(area & pixels) - covered;
            for (const QRect& at : plain.translated(origin)) {
                for (int y = at.top(); y <= at.bottom(); y += paint::kBandRows) {
                    const int rows = std::min(paint::kBandRows, at.bottom() + 1 - y);
                    p.fillRect(QRect(at.left(), y, at.width(), rows), QColor::fromRgba(colour));
                }
            }
            copied -= area;
        }
        for (const QRect& r : copied)
            paint::drawImageBands(p, r.topLeft() + origin, static_.image, r);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setWorldTransform(world);
        renderer.drawLive(p, [&](std::size_t k) {
            for (const Rect& r : parts[k].boxes) {
                if (pointRect(r).intersects(box)) return true;
            }
            return false;
        });
        // The text layer is transparent outside its ink.
        paint::useDevicePixels(p);
        for (const QRect& r : text_.ink & pixels)
            paint::drawImageBands(p, r.topLeft() + origin, text, r);
        p.restore();
    }
    p.restore();
}

} // namespace padloom
