// The static layer: chrome, wells, control bodies, tick marks, captions, panels and the
// whole-track overviews. Drawn only when the model's static version changes, so nothing
// here reads the frame time or values that move while playing.
#include "render/Renderer.h"

#include "render/Paint.h"
#include "render/SurfaceControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace padloom {
namespace {

using Theme::Weight;
using paint::fill;
using paint::fillRounded;
using paint::strokeRounded;

constexpr double kPi = std::numbers::pi;
constexpr double kFooterRateWidth = 1250;  // the footer shows the sample rate above this width
constexpr double kFooterGap = 32;          // least room between the hint and the status
constexpr const char* kKnobLabels[4] = {"HI", "MID", "LOW", "FILTER"};
constexpr const char* kLedNames[4] = {"Playing", "Sync", "Master", "Quantize"};

// One symmetric band shape over a strip: top edge left to right, bottom edge back.
template <class Amp>
QPainterPath bandShape(int n, double x0, double yc, double half, const std::function<double(int)>& xAt,
                       Amp amp) {
    QPainterPath path;
    path.moveTo(x0, yc);
    for (int j = 0; j < n; ++j) path.lineTo(xAt(j), yc - amp(j) * half);
    for (int j = n - 1; j >= 0; --j) path.lineTo(xAt(j), yc + amp(j) * half);
    path.closeSubpath();
    return path;
}

} // namespace

void Renderer::drawStatic(QPainter& p) const {
    if (L.compact) {
        staticOverlay(p);
        staticSurface(p);
        return;
    }
    fill(p, 0, 0, L.size.width, L.size.height, Theme::bg);
    staticTopBar(p);
    const SurfaceControls& controls = surfaceControls();
    for (int i = 0; i < 2; ++i) {
        controls.decks[static_cast<std::size_t>(i)].lane.drawStatic(p, *this);
        staticPanel(p, i);
    }
    controls.phase.drawStatic(p, *this);
    staticSurface(p);
    staticFooter(p);
}

std::vector<Renderer::TopBarItem> Renderer::topBarItems() const {
    const double y0 = L.topBar.midY();
    const auto text = [&](const std::string& t, double x, Anchor anchor, const Theme::TextStyle& st) {
        const double w = textWidth(t, st);
        const double left = anchor == Anchor::leading ? x : (anchor == Anchor::center ? x - w / 2 : x - w);
        return Rect{left, y0 - 0.6 * st.size, w, 1.2 * st.size};
    };
    const Rect& M = L.modePill;
    const Rect& P = L.padPill;
    std::vector<TopBarItem> items{
        {"logo mark", {L.logoX - 11, y0 - 11, 22, 22}},
        {"name", text("Padloom", L.logoX + 17, Anchor::leading, Theme::text(14, Weight::semibold))},
        {"mode pill", M},
        {"C key", {M.maxX() + 16 - 9, y0 - 8.5, 18, 17}},
        {"pad pill", P},
        {"volume", text("100%", L.meterMaxX - 182, Anchor::trailing, Theme::readout(11.5, Weight::medium))},
        {"master caption", text("Master", L.meterMaxX - 130, Anchor::trailing, Theme::caption(10.5))},
        {"master meter", {L.meterMaxX - 120, y0 - 4, 120, 9}},
    };
    if (L.topBar.contains({L.recordButton.midX(), L.recordButton.midY()})) items.push_back({"record button", L.recordButton});
    if (m.controllerMode()) {
        const Rect label = text("MIDI out", M.maxX() + 48, Anchor::leading, Theme::text(11));
        items.push_back({"MIDI out", {M.maxX() + 37, label.minY(), label.maxX() - (M.maxX() + 37),
                                      label.height()}});
    }
    if (m.padMode()) {
        items.push_back({"live dot", {P.minX() + 10, y0 - 6, 12, 12}, true});
        const std::string title =
            m.padFingerLimit() ? "This trackpad tracks " + std::to_string(*m.padFingerLimit()) +
                                   (*m.padFingerLimit() == 1 ? " finger" : " fingers")
                             : std::string("Trackpad is the controller");
        items.push_back({"pad label", text(title, P.minX() + 30, Anchor::leading,
                                           Theme::text(12, Weight::semibold)), true});
        if (!m.padFingerLimit()) {
            items.push_back({"finger count", text("10 fingers", P.maxX() - 50, Anchor::trailing,
                                                  Theme::readout(11.5)), true});
        }
        items.push_back({"esc key", {P.maxX() - 24 - 15, y0 - 8.5, 30, 17}, true});
    } else {
        items.push_back({"trackpad icon", {P.minX() + 10, y0 - 5.5, 14, 11}, true});
        items.push_back({"pad label", text("Use the trackpad", P.minX() + 32, Anchor::leading,
                                           Theme::text(12, Weight::semibold)), true});
        items.push_back({"T key", {P.maxX() - 20 - 9, y0 - 8.5, 18, 17}, true});
    }
    return items;
}

void Renderer::staticTopBar(QPainter& p) const {
    const Rect& T = L.topBar;
    const double y0 = T.midY();
    fill(p, T, Theme::panel);
    fill(p, 0, T.maxY() - 1, T.width(), 1, Theme::hairlineSoft);

    mark(p, {L.logoX, y0}, 11);
    drawLabel(p, "Padloom", {L.logoX + 17, y0}, Anchor::leading, Theme::text(14, Weight::semibold),
             Theme::ink);

    const Rect& M = L.modePill;
    fillRounded(p, M, 6, Theme::well);
    const Rect decks{M.minX(), M.minY(), 0.42 * M.width(), M.height()};
    const Rect controller{decks.maxX(), M.minY(), M.maxX() - decks.maxX(), M.height()};
    const bool midi = m.controllerMode();
    const Rect& active = midi ? controller : decks;
    fillRounded(p, active.grownBy(-2, -2), 5, Theme::part);
    const auto label = [&](const Rect& seg, const char* text, bool on) {
        drawLabel(p, text, {seg.midX(), seg.midY()}, Anchor::center,
                 Theme::text(11.5, on ? Weight::semibold : Weight::regular), on ? Theme::ink : Theme::ink2);
    };
    label(decks, "Decks", !midi);
    label(controller, "Controller", midi);
    const double cx = M.maxX() + 16;
    paint::keyChip(p, {cx - 9, y0 - 8.5, 18, 17}, "C");

    const Rect& P = L.padPill;
    if (m.padMode()) {
        p.strokePath(paint::rounded(P, 7), paint::pen(Theme::alpha(Theme::play, 0.8), 1));
        const std::string title = m.padFingerLimit()
                                      ? "This trackpad tracks " + std::to_string(*m.padFingerLimit()) +
                                            (*m.padFingerLimit() == 1 ? " finger" : " fingers")
                                      : std::string("Trackpad is the controller");
        drawLabel(p, title, {P.minX() + 30, y0}, Anchor::leading,
                 Theme::text(12, Weight::semibold), Theme::ink);
        const double x = P.maxX() - 24;
        paint::keyChip(p, {x - 15, y0 - 8.5, 30, 17}, "esc");
    } else {
        fillRounded(p, P, 7, Theme::part);
        p.strokePath(paint::rounded({P.minX() + 10, y0 - 5.5, 14, 11}, 2.5), paint::pen(Theme::ink2, 1.2));
        drawLabel(p, "Use the trackpad", {P.minX() + 32, y0}, Anchor::leading,
                 Theme::text(12, Weight::semibold), Theme::ink);
        const double x = P.maxX() - 20;
        paint::keyChip(p, {x - 9, y0 - 8.5, 18, 17}, "T");
    }

    drawLabel(p, "Master", {L.meterMaxX - 130, y0}, Anchor::trailing, Theme::caption(10.5), Theme::ink3);
    fillRounded(p, {L.meterMaxX - 120, y0 - 4, 120, 3}, 1.5, Theme::well);
    fillRounded(p, {L.meterMaxX - 120, y0 + 2, 120, 3}, 1.5, Theme::well);
}

std::string Renderer::overlayHint(bool padMode, const std::string& hotKeyLabel) {
    // Without a bound hot key the way in from other programs is the toggle command.
    if (padMode) return "esc gives the pointer back";
    if (hotKeyLabel.empty()) return "Bind padloom --toggle-trackpad to a key";
    return hotKeyLabel + " takes the trackpad";
}

void Renderer::staticOverlay(QPainter& p) const {
    const Rect& H = L.header;
    const double hy = H.midY() + 2;
    const QPainterPath body = paint::rounded({1, 1, L.size.width - 2, L.size.height - 2}, 14);
    p.fillPath(body, Theme::alpha(Theme::bg, 0.97));
    p.strokePath(body, paint::pen(m.padMode() ? Theme::alpha(Theme::play, 0.7) : Theme::hairline, 1));
    mark(p, {23, hy}, 9.5);
    drawLabel(p, "Padloom", {38, hy}, Anchor::leading, Theme::text(12, Weight::semibold), Theme::ink);
    if (!(m.recording().available && m.recording().on))
        drawLabel(p, overlayHint(m.padMode(), m.hotKeyLabel()), {H.maxX() - 16, hy}, Anchor::trailing,
                  Theme::text(11), Theme::ink2);
}

void Renderer::staticSurface(QPainter& p) const {
    const Rect& S = L.surface;
    const double u = L.unit;
    const QPainterPath plate = paint::rounded(S, 0.05 * u);
    p.save();
    p.fillPath(plate, Theme::glass);
    p.setClipPath(plate, Qt::IntersectClip);
    fill(p, S.minX(), S.minY(), S.width(), 1, Theme::alpha(Qt::white, 0.07));
    p.strokePath(plate, paint::pen(m.padMode() ? Theme::alpha(Theme::play, 0.7) : Theme::hairline, 1));
    const Rect& mx = L.mixer;
    fill(p, mx.minX() - 0.5, S.minY() + 0.05 * u, 1, S.height() - 0.1 * u, Theme::hairlineSoft);
    fill(p, mx.maxX() - 0.5, S.minY() + 0.05 * u, 1, S.height() - 0.1 * u, Theme::hairlineSoft);

    const SurfaceControls& controls = surfaceControls();
    for (int i = 0; i < 2; ++i) {
        for (const Control* c : controls.plate(i)) c->drawStatic(p, *this);
    }
    for (int k = 0; k < 4; ++k) {
        drawLabel(p, kKnobLabels[k], {mx.midX(), L.decks[0].knobCenters[k].y}, Anchor::center,
                 Theme::caption(std::max(0.021 * u, 9.5)), Theme::ink2);
    }

    controls.crossfader.drawStatic(p, *this);
    p.restore();
}

void Renderer::staticPanel(QPainter& p, int i) const {
    const Layout::DeckLayout& D = L.decks[i];
    const Rect& P = D.panel;
    if (P.width() <= kMinPanelWidth) return;
    const Layout::PanelRows rows(D);
    const double w = rows.right - rows.left;
    const Deck& deck = m.deck(i);
    const bool midi = m.controllerMode();

    fillRounded(p, P, 10, Theme::panel);
    drawLabel(p, std::to_string(i + 1), {rows.left, P.minY() + 27}, Anchor::leading,
             Theme::readout(22, Weight::bold), Theme::deck[i]);

    const Rect& B = D.loadButton;
    strokeRounded(p, B, 6, Theme::hairline, 1);
    drawLabel(p, midi ? "Load" : "Load…", {B.midX(), B.midY()}, Anchor::center,
             Theme::text(11.5, Weight::medium), Theme::ink);
    if (B.minX() - 30 > rows.left + 30) {
        const double x = B.minX() - 16;
        paint::keyChip(p, {x - 9, B.midY() - 8.5, 18, 17}, i == 0 ? "R" : "U");
    }

    // A failed load keeps the track that is on the deck in view: its title stays on the first
    // line and the failure takes the second. An empty deck shows the failure and its reason.
    const bool failed = !midi && !deck.loading && deck.error.has_value();
    std::string title;
    std::string second = deck.artist;
    bool secondHot = !deck.notice.empty();
    if (!deck.notice.empty()) second = deck.notice;
    if (midi) {
        title = "Your DJ software, deck " + std::to_string(i + 1);
        second = m.remoteShown(i) ? m.answeringText() : "Sent as MIDI, channel " + std::to_string(i + 1);
        secondHot = false;
    } else if (deck.loading) {
        title = "Loading…";
    } else if (failed && !deck.track) {
        title = *deck.error;
        second = deck.errorReason;
        secondHot = true;
    } else if (failed) {
        title = deck.title;
        second = deck.errorText();
        secondHot = true;
    } else {
        title = deck.title;
    }
    drawLabel(p, fit(title, 15, Weight::semibold, w), {rows.left, P.minY() + 60}, Anchor::leading,
             Theme::text(15, Weight::semibold), failed && !deck.track ? Theme::hot : Theme::ink);
    drawLabel(p, fit(second, 12, Weight::regular, w), {rows.left, P.minY() + 79}, Anchor::leading,
             Theme::text(12), secondHot ? Theme::hot : Theme::ink2);

    drawOverview(p, i);

    drawLabel(p, "BPM", {rows.left, rows.tempoRow - 15}, Anchor::leading, Theme::caption(10.5), Theme::ink3);
    drawLabel(p, "Tempo", {rows.right, rows.tempoRow - 15}, Anchor::trailing, Theme::caption(10.5),
             Theme::ink3);
    fill(p, rows.left, rows.syncRow - 26, w, 1, Theme::hairlineSoft);
    for (int k = 0; k < 4; ++k) {
        const Rect cell{rows.left + (k % 2) * w / 2, rows.syncRow - 10 + (k / 2) * 24, w / 2, 22};
        paint::ring(p, {cell.minX() + 5, cell.midY()}, 3.5, Theme::hairline, 1);
        drawLabel(p, kLedNames[k], {cell.minX() + 15, cell.midY()}, Anchor::leading, Theme::caption(11),
                 Theme::ink3);
    }
    if (rows.bottom - 10 > rows.beatRow + 20) {
        fill(p, rows.left, rows.beatRow - 22, w, 1, Theme::hairlineSoft);
        drawLabel(p, "Beat", {rows.left, rows.beatRow}, Anchor::leading, Theme::caption(10.5), Theme::ink3);
        for (double dx : {100.0, 74.0, 48.0, 22.0}) {
            fillRounded(p, {rows.right - dx, rows.beatRow - 2.5, 22, 5}, 1.5, Theme::well);
        }
    }
    if (rows.bottom - 10 > rows.loopRow + 20) {
        drawLabel(p, "Loop", {rows.left, rows.loopRow}, Anchor::leading, Theme::caption(10.5), Theme::ink3);
    }
    // How to see every key is said once, in the footer's hints, not again under each deck.
}

void Renderer::drawOverview(QPainter& p, int i) const {
    const Layout::DeckLayout& D = L.decks[i];
    const Rect& O = D.overview;
    const Deck& deck = m.deck(i);
    const QPainterPath well = paint::rounded(O, 4);
    p.fillPath(well, Theme::well);
    if (deck.wave && deck.wave->duration > 0 && !m.controllerMode() && !deck.wave->ovLow.empty()) {
        const Waveform& W = *deck.wave;
        p.save();
        p.setClipPath(well, Qt::IntersectClip);
        p.setRenderHint(QPainter::Antialiasing, true);
        const int n = static_cast<int>(W.ovLow.size());
        const double yc = O.midY();
        const double half = 0.5 * O.height() - 3;
        const std::function<double(int)> xAt = [&](int j) { return O.minX() + O.width() * (j + 0.5) / n; };
        const auto band = [&](const std::vector<float>& v, double k) {
            return [&v, k, n](int j) { return j < static_cast<int>(v.size()) && j < n ? std::min(k * v[j], 1.0) : 0.0; };
        };
        p.fillPath(bandShape(n, O.minX(), yc, half, xAt, band(W.ovLow, 1.5)), Theme::waveLow);
        p.fillPath(bandShape(n, O.minX(), yc, half, xAt, band(W.ovMid, 1.0)), Theme::waveMid);
        p.fillPath(bandShape(n, O.minX(), yc, half, xAt, band(W.ovHigh, 0.9)), Theme::waveHigh);
        p.restore();
    }
}

void Renderer::staticFooter(QPainter& p) const {
    const Rect& F = L.footer;
    fill(p, F, Theme::panel);
    fill(p, 0, F.minY(), F.width(), 1, Theme::hairlineSoft);
    const char* hint =
        m.padMode()
            ? "Turn a knob with two fingers either side of it   ·   push faders   ·   hold a platter "
              "to scratch   ·   Y teaches it your hands"
            : "T uses the trackpad as the controller   ·   C sends it to your DJ software   ·   Y "
              "teaches it your hands   ·   ? every key";
    // What is wrong or refused comes first, at any width and in pad mode too; the hint
    // gives way when both do not fit.
    const std::string status = m.footerStatus();
    if (!status.empty()) {
        const auto style = Theme::text(11.5, Weight::medium);
        const double statusWidth = textWidth(status, style);
        if (16 + textWidth(hint, Theme::text(11.5)) + kFooterGap + statusWidth + 16 <= F.width())
            drawLabel(p, hint, {16, F.midY()}, Anchor::leading, Theme::text(11.5), Theme::ink2);
        drawLabel(p, status, {F.maxX() - 16, F.midY()}, Anchor::trailing, style, Theme::hot);
        return;
    }
    drawLabel(p, hint, {16, F.midY()}, Anchor::leading, Theme::text(11.5), Theme::ink2);
    // A record button moved to the footer's right end takes the rate's place.
    const bool recordInFooter = m.recording().available && F.contains({L.recordButton.midX(), L.recordButton.midY()});
    if (L.size.width > kFooterRateWidth && !m.padMode() && !recordInFooter) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.1f kHz", m.mixer().sampleRate() / 1000);
        std::string text = buf;
        if (const AudioOutput* audio = m.audio()) {
            if (const auto frames = audio->bufferFrames()) {
                text += "  ·  " + std::to_string(*frames) + " samples";
                // The whole output latency the server reported, which is what a key press waits.
                if (const auto latency = audio->latencySeconds()) {
                    std::snprintf(buf, sizeof buf, "  ·  %.1f ms", *latency * 1000);
                    text += buf;
                }
            }
        }
        drawLabel(p, text, {F.maxX() - 16, F.midY()}, Anchor::trailing, Theme::readout(11), Theme::ink3);
    }
}

} // namespace padloom
