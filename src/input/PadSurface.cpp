#include "input/PadSurface.h"

#include <cstdio>

namespace padloom {

namespace {

std::string formatted(const char* format, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

PadSurface::Point PadSurface::map(double nx, double ny) const {
    return {minX + width * nx, minY + height - height * ny};
}

PadSurface::Point PadSurface::inUnits(Point p) const {
    if (unit <= 0) return {0, 0};
    return {(p.x - minX) / unit, (p.y - minY) / unit};
}

std::vector<std::string> PadSurface::logHeader() const {
    std::vector<std::string> header;
    char first[128];
    std::snprintf(first, sizeof first, "aspect %.3f  surface %.0fx%.0f pt", aspect, width, height);
    header.emplace_back(first);
    const double u = unit > 0 ? unit : 1;
    auto point = [&](Point p) {
        const Point q = inUnits(p);
        return formatted("(%.3f,%.3f)", q.x, q.y);
    };
    auto radius = [&](double r) {
        char text[48];
        std::snprintf(text, sizeof text, "r=%.3f", r / u);
        return std::string(text);
    };
    for (std::size_t d = 0; d < decks.size(); ++d) {
        const Deck& deck = decks[d];
        std::string line = "deck" + std::to_string(d + 1) + " jog " + point(deck.jogCenter) + " " +
                           radius(deck.jogRadius) + "  knobs ";
        for (std::size_t k = 0; k < deck.knobCenters.size(); ++k) {
            if (k > 0) line += ' ';
            line += point(deck.knobCenters[k]);
        }
        line += " " + radius(deck.knobRadius) + "  fader x=" + point(deck.faderTop) + ".." +
                point(deck.faderBottom);
        header.push_back(std::move(line));
    }
    return header;
}

PadSurface PadSurface::of(const Layout& L) {
    PadSurface s;
    s.minX = L.surface.minX();
    s.minY = L.surface.minY();
    s.width = L.surface.width();
    s.height = L.surface.height();
    s.unit = L.unit;
    s.aspect = L.aspect;
    for (std::size_t d = 0; d < 2; ++d) {
        const Layout::DeckLayout& D = L.decks[d];
        Deck& out = s.decks[d];
        out.jogCenter = {D.jogCenter.x, D.jogCenter.y};
        out.jogRadius = D.jogRadius;
        for (std::size_t k = 0; k < 4; ++k)
            out.knobCenters[k] = {D.knobCenters[k].x, D.knobCenters[k].y};
        out.knobRadius = D.knobRadius;
        out.faderTop = {D.faderSlot.minX(), D.faderSlot.minY()};
        out.faderBottom = {D.faderSlot.minX(), D.faderSlot.maxY()};
    }
    return s;
}

} // namespace padloom
