// The renderer value, its text utilities and the reading rules shared by the layers.
#include "render/Renderer.h"

#include "render/Paint.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>

namespace padloom {
namespace {

constexpr std::size_t kFitCacheLimit = 200; // entries before the whole cache is dropped
constexpr double kPi = std::numbers::pi;

// Process-wide; only the main thread draws.
std::unordered_map<std::string, std::string>& fitCache() {
    static std::unordered_map<std::string, std::string> cache;
    return cache;
}

std::string fitKey(const std::string& text, double size, double maxWidth) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "|%.17g|%lld", size, static_cast<long long>(maxWidth));
    return text + buf;
}

std::string shortened(const std::string& text, double size, Theme::Weight weight, double maxWidth) {
    const Theme::TextStyle style = Theme::text(size, weight);
    QString copy = QString::fromStdString(text);
    const QString ellipsis = QStringLiteral("…");
    while (copy.size() > 1) {
        // Remove one whole grapheme cluster from the end.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
        finder.toEnd();
        const qsizetype cut = finder.toPreviousBoundary();
        copy.truncate(cut > 0 ? cut : copy.size() - 1);
        if (maxWidth >= textWidth((copy + ellipsis).toStdString(), style)) break;
    }
    qsizetype start = 0, end = copy.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(copy[start])) ++start;
    while (end > start && blank(copy[end - 1])) --end;
    return (copy.mid(start, end - start) + ellipsis).toStdString();
}

} // namespace

Renderer::Renderer(const AppModel& model, Layout layout, double t, const LiveInputs* inputs,
                   ViewState view)
    : m(model), view(std::move(view)), L(std::move(layout)), t(t), inputs_(inputs) {}

std::string Renderer::fit(const std::string& text, double size, Theme::Weight weight,
                          double maxWidth) {
    auto& cache = fitCache();
    const std::string key = fitKey(text, size, maxWidth);
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    std::string result = text;
    if (textWidth(text, Theme::text(size, weight)) > maxWidth) {
        result = shortened(text, size, weight, maxWidth);
    }
    if (cache.size() > kFitCacheLimit) cache.clear();
    cache.emplace(key, result);
    return result;
}

std::size_t Renderer::fitCacheSize() { return fitCache().size(); }

void Renderer::clearFitCache() { fitCache().clear(); }

void Renderer::mark(QPainter& p, Point at, double r) {
    const double s = r / 37.5; // the mark is drawn on a 37.5-point design radius
    paint::disc(p, at, 15 * s, Theme::part);
    const double k = std::numbers::sqrt2 / 2;
    QPainterPath needle;
    paint::addLine(needle, {at.x + 5 * s * k, at.y - 5 * s * k}, {at.x + 13 * s * k, at.y - 13 * s * k});
    QPen needlePen = paint::pen(Theme::ink, std::max(3.2 * s, 1.2));
    needlePen.setCapStyle(Qt::RoundCap);
    p.strokePath(needle, needlePen);
    const double starts[2] = {-2 * kPi / 3, kPi / 3};
    for (int d = 0; d < 2; ++d) {
        const double a = starts[d];
        paint::arc(p, at, 31.5 * s, a, a + kPi / 3, Theme::deck[d], std::max(4 * s, 1.2));
        const QPointF end = paint::clockPoint(at, 31.5 * s, a + kPi / 3);
        paint::disc(p, {end.x(), end.y()}, std::max(6 * s, 1.7), Theme::deck[d]);
    }
}

std::string Renderer::beatsText(double beats) {
    if (beats >= 1) return std::to_string(static_cast<long long>(beats));
    return "1/" + std::to_string(static_cast<long long>(std::round(1.0 / beats)));
}

std::string timeString(double seconds) {
    const double v = seconds < 0 ? 0 : seconds;
    const auto s = static_cast<long long>(v);
    const auto tenths = static_cast<long long>((v - static_cast<double>(s)) * 10);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld.%lld", s / 60, s % 60, tenths);
    return buf;
}

double Renderer::displayed(ControlID id) const { return m.value(id); }

bool Renderer::touched(ControlID id) const { return inputs_ && inputs_->isTouched(id); }

bool Renderer::isActive(ControlID id) const { return inputs_ && inputs_->isActive(id); }

bool Renderer::held(ControlID id) const { return touched(id) || m.heldButtons().count(id) > 0; }

bool Renderer::cueLit(int i) const {
    if (const RemoteDeck* R = m.remoteShown(i)) return R->cueLit;
    const Deck& D = m.deck(i);
    return !m.controllerMode() && D.track &&
           (D.cuePreview || (!D.playing && std::abs(D.pos - D.cuePos) < AppModel::kAtCueTolerance));
}

int Renderer::fingerCount() const {
    return inputs_ ? static_cast<int>(inputs_->touches.size()) : 0;
}

namespace paint {

void keyChip(QPainter& p, const Rect& r, const char* key) {
    strokeRounded(p, r, 4, Theme::hairline, 1);
    drawLabel(p, key, {r.midX(), r.midY()}, Anchor::center, Theme::text(10, Theme::Weight::medium),
             Theme::ink2);
}

} // namespace paint

} // namespace padloom
