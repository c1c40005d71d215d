// Text measuring and drawing with equal-width digits for readouts.
//
// Qt 6.4 cannot switch on a font's tabular-figure feature, so readouts set every digit in a
// cell as wide as the widest digit of the face, centred; changing numbers then keep their
// width and do not jitter.
#include "render/Typography.h"

#include "render/InkRecorder.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace padloom {
namespace {

constexpr int kDotsPerMeterAt72Dpi = 2835; // 72 dots per inch: one point per pixel at scale 1
constexpr int kCanvasDpi = 72;

// The device every measurement is made on: the same resolution as every canvas image.
QPaintDevice* measuringDevice() {
    static QImage device = makeCanvasImage(1, 1, 1);
    return &device;
}

struct Metrics {
    Theme::TextStyle style;
    QFont font;
    QFontMetricsF fm;
    QRawFont raw;           // set-by-hand glyph runs: tracked texts and readouts
    double digitCell = 0;   // widest digit advance
    double centreShift = 0; // baseline below the vertical middle
    // The face restated for each target resolution other than the canvas's, made once: a
    // window draws its live labels every frame.
    mutable std::vector<std::pair<int, QFont>> sized;
};

const Metrics& metrics(const Theme::TextStyle& style) {
    // Few styles per window size; bounded because surface-relative sizes change on resize.
    static std::vector<std::unique_ptr<Metrics>> cache;
    for (const auto& m : cache) {
        if (m->style == style) return *m;
    }
    if (cache.size() > 256) cache.clear();
    QFont f = Theme::font(style);
    // Qt 6.4 leaves letter spacing out of its measurements; tracking is applied by hand below.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    QFontMetricsF fm(f, measuringDevice());
    QRawFont raw = QRawFont::fromFont(f);
    raw.setPixelSize(style.size); // one point is one pixel on a canvas at scale 1
    double cell = 0;
    for (char c = '0'; c <= '9'; ++c) cell = std::max(cell, fm.horizontalAdvance(QChar(c)));
    auto m = std::make_unique<Metrics>(
        Metrics{style, f, fm, raw, cell, (fm.ascent() - fm.descent()) / 2, {}});
    cache.push_back(std::move(m));
    return *cache.back();
}

QString prepared(std::string_view text, const Theme::TextStyle& style) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return style.upper ? s.toUpper() : s;
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A text laid out glyph by glyph: digits in equal cells for readouts, tracking after every
// character but the last. Empty when the face lacks a glyph (the caller then lets Qt's
// shaping and font fallback draw it).
struct Run {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double width = 0;
};

std::optional<Run> layOut(const QString& s, const Metrics& m) {
    Run run;
    run.glyphs = m.raw.glyphIndexesForString(s);
    if (run.glyphs.size() != s.size()) return std::nullopt;
    for (quint32 g : run.glyphs) {
        if (g == 0) return std::nullopt;
    }
    const QList<QPointF> advances =
        m.raw.advancesForGlyphIndexes(run.glyphs, QRawFont::KernedAdvances);
    double x = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const double adv = advances[i].x();
        if (m.style.monoDigits && isDigit(s[i])) {
            run.positions.push_back(QPointF(x + (m.digitCell - adv) / 2, 0));
            x += m.digitCell;
        } else {
            run.positions.push_back(QPointF(x, 0));
            x += adv;
        }
        if (i + 1 < s.size()) x += m.style.tracking;
    }
    run.width = x;
    return run;
}

// The face sized for the painter's device. Qt turns a point size into pixels with the
// device's own resolution (72 dots per inch for canvas images, the screen's for a window),
// so the size is restated for that resolution: one point of the style is one canvas unit on
// every target, and the window draws its text exactly as large as the cached layers do.
const QFont& fontFor(const Metrics& m, const QPainter& p) {
    const QPaintDevice* device = p.device();
    const int dpi = device ? device->logicalDpiY() : kCanvasDpi;
    if (dpi == kCanvasDpi || dpi <= 0) return m.font;
    for (const auto& [sizedDpi, f] : m.sized) {
        if (sizedDpi == dpi) return f;
    }
    QFont f = m.font;
    f.setPointSizeF(m.style.size * kCanvasDpi / dpi);
    return m.sized.emplace_back(dpi, f).second;
}

bool needsRun(const Theme::TextStyle& style) { return style.monoDigits || style.tracking != 0; }

// What a label draws, for the ink recorder's marks: its text, place, style and colour.
std::size_t digest(const QString& s, Point at, const Theme::TextStyle& style, const QColor& color,
                   double width = 0) {
    std::size_t h = 16;
    digestInto(h, s.toStdString());
    for (const double v : {at.x, at.y, width, style.size, style.tracking}) digestInto(h, v);
    for (const bool b : {style.monoDigits, style.condensed, style.upper}) digestInto(h, b);
    digestInto(h, static_cast<int>(style.weight));
    digestInto(h, quint64(color.rgba64()));
    return h;
}

double width(const QString& s, const Metrics& m) {
    if (s.isEmpty()) return 0;
    if (needsRun(m.style)) {
        if (const auto run = layOut(s, m)) return run->width;
    }
    return m.fm.horizontalAdvance(s);
}

} // namespace

QImage makeCanvasImage(double width, double height, double scale) {
    const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    image.fill(Qt::transparent);
    return image;
}

double textWidth(std::string_view text, const Theme::TextStyle& style) {
    return width(prepared(text, style), metrics(style));
}

void drawLabel(QPainter& p, std::string_view text, Point at, Anchor anchor,
              const Theme::TextStyle& style, const QColor& color) {
    if (text.empty()) return;
    const Metrics& m = metrics(style);
    const QString s = prepared(text, style);
    const std::optional<Run> run = needsRun(style) ? layOut(s, m) : std::nullopt;
    const double w = run ? run->width : m.fm.horizontalAdvance(s);
    double x = at.x;
    if (anchor == Anchor::center) x -= w / 2;
    if (anchor == Anchor::trailing) x -= w;
    const double baseline = at.y + m.centreShift;
    if (InkRecorder* ink = InkRecorder::of(p)) {
        // Overhangs of slanted or wide glyphs reach past the advance: an ascent either side.
        const double a = m.fm.ascent();
        ink->add(p, QRectF(x - a, baseline - a, w + 2 * a, a + m.fm.descent()), digest(s, {x, baseline}, style, color));
        return;
    }
    p.setPen(color);
    if (run) {
        QGlyphRun glyphs;
        glyphs.setRawFont(m.raw);
        glyphs.setGlyphIndexes(run->glyphs);
        glyphs.setPositions(run->positions);
        p.drawGlyphRun(QPointF(x, baseline), glyphs);
        return;
    }
    p.setFont(fontFor(m, p));
    p.drawText(QPointF(x, baseline), s);
}

void drawWrapped(QPainter& p, std::string_view text, const Rect& box, const Theme::TextStyle& style,
                 const QColor& color) {
    const Metrics& m = metrics(style);
    if (InkRecorder* ink = InkRecorder::of(p)) {
        // Wrapped lines stay inside the box's width; the last may run below it.
        ink->add(p, QRectF(box.minX() - m.fm.ascent(), box.minY(), box.width() + 2 * m.fm.ascent(),
                           p.device()->height()),
                 digest(prepared(text, style), {box.minX(), box.minY()}, style, color, box.width()));
        return;
    }
    p.setFont(fontFor(m, p));
    p.setPen(color);
    p.drawText(qt(box), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, prepared(text, style));
}

} // namespace padloom
