// The text layer: state words, lit labels and panel read-outs, redrawn only when the model's
// text version changes, and the key sheet on top when it is open.
#include "render/Renderer.h"

#include "render/BrowserPanel.h"
#include "render/Paint.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace padloom {
namespace {

using Theme::Weight;
using paint::fillRounded;

constexpr const char* kNoMidiPort = "No MIDI port";

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string fingers(int n) { return std::to_string(n) + " finger" + (n == 1 ? "" : "s"); }

/// The pill's finger text: the count, or how many the pad follows while a user has more on it.
std::string fingerText(const AppModel& m, int n) {
    if (m.padFingerLimit()) return "tracks " + fingers(*m.padFingerLimit());
    return fingers(n);
}

} // namespace

void Renderer::drawText(QPainter& p) const {
    for (int i = 0; i < 2; ++i) textDeck(p, i);
    if (L.compact) {
        if (!m.teach()) textHeader(p);
    } else {
        textTopBar(p);
    }
    if (view.browser && view.browser->open && !L.compact) drawBrowser(p, L, *view.browser);
    if (view.showKeys) keysSheet(p);
}

void Renderer::textDeck(QPainter& p, int i) const {
    const Layout::DeckLayout& DL = L.decks[i];
    const Deck& D = m.deck(i);
    const QColor& accent = Theme::deck[i];
    const bool midi = m.controllerMode();
    const double R = DL.jogRadius;
    const RemoteDeck* remote = m.remoteShown(i);

    const char* word = "Pause";
    QColor wordColor = Theme::ink3;
    if (midi && D.scratching) {
        word = "Touch", wordColor = accent;
    } else if (remote && !remote->loaded) {
        word = "Empty";
    } else if (remote && remote->playing) {
        word = "Play", wordColor = Theme::play;
    } else if (remote) {
        word = "Pause";
    } else if (midi) {
        word = "MIDI";
    } else if (!D.track) {
        word = D.loading ? "Loading" : "Empty";
    } else if (D.scratching) {
        word = "Scratch", wordColor = accent;
    } else if (D.bending) {
        word = "Bend", wordColor = accent;
    } else if (D.playing || D.cuePreview) {
        word = "Play", wordColor = Theme::play;
    }
    drawLabel(p, word, {DL.jogCenter.x, DL.jogCenter.y + 0.19 * R}, Anchor::center,
             Theme::caption(std::max(0.075 * R, 9.0), Weight::bold), wordColor);

    if (cueLit(i) || held(ControlID::cue(i))) {
        drawLabel(p, "Cue", DL.buttons[0], Anchor::center, Theme::caption(0.36 * DL.buttonRadius, Weight::bold),
                 Theme::cue);
    }
    const bool syncLit = remote ? remote->sync : midi ? m.heldButtons().count(ControlID::sync(i)) > 0 : D.sync;
    if (syncLit) {
        const Rect& S = DL.syncRect;
        fillRounded(p, S, 0.3 * S.height(), Theme::ink);
        drawLabel(p, "Sync", {S.midX(), S.midY()}, Anchor::center,
                 Theme::caption(std::max(0.36 * S.height(), 9.0), Weight::bold), Theme::bg);
    }

    if (DL.panel.width() <= kMinPanelWidth) return;
    const Layout::PanelRows rows(DL);
    const double w = rows.right - rows.left;
    if (remote) {
        drawLabel(p, timeString(remote->seconds()), {rows.left, rows.timeRow}, Anchor::leading,
                 Theme::readout(26, Weight::medium), Theme::ink);
        drawLabel(p, "−" + timeString(remote->duration - remote->seconds()), {rows.right, rows.timeRow + 3},
                 Anchor::trailing, Theme::readout(12.5, Weight::medium), Theme::ink2);
        drawLabel(p, remote->bpm > 0 ? format("%.1f", remote->bpm) : "–", {rows.left, rows.tempoRow + 10},
                 Anchor::leading, Theme::readout(26, Weight::semibold), accent);
        const double pct = remote->tempoOffset * 100;
        drawLabel(p, format("%+.2f%%", pct), {rows.right, rows.tempoRow + 6}, Anchor::trailing,
                 Theme::readout(15, Weight::medium), std::abs(pct) < 0.005 ? Theme::ink2 : Theme::ink);
    } else if (midi) {
        drawLabel(p, "––:––", {rows.left, rows.timeRow}, Anchor::leading, Theme::readout(26, Weight::medium),
                 Theme::ink3);
        drawLabel(p, "–", {rows.left, rows.tempoRow + 10}, Anchor::leading, Theme::readout(26, Weight::medium),
                 Theme::ink3);
        drawLabel(p, format("%+.0f%%", m.controllerTempoPercent(i)), {rows.right, rows.tempoRow + 6}, Anchor::trailing,
                 Theme::readout(14, Weight::medium), Theme::ink2);
    } else {
        const double duration = D.track ? D.duration() : 0;
        drawLabel(p, timeString(D.pos), {rows.left, rows.timeRow}, Anchor::leading,
                 Theme::readout(26, Weight::medium), Theme::ink);
        drawLabel(p, "−" + timeString(duration - D.pos), {rows.right, rows.timeRow + 3}, Anchor::trailing,
                 Theme::readout(12.5, Weight::medium), Theme::ink2);
        const auto bpm = m.currentBPM(i);
        drawLabel(p, bpm ? format("%.1f", *bpm) : "–", {rows.left, rows.tempoRow + 10}, Anchor::leading,
                 Theme::readout(26, Weight::semibold), accent);
        const double pct = (D.tempo - 1) * 100;
        drawLabel(p, format("%+.2f%%", pct), {rows.right, rows.tempoRow + 6}, Anchor::trailing,
                 Theme::readout(15, Weight::medium), std::abs(pct) < 0.005 ? Theme::ink2 : Theme::ink);
        const std::string range =
            D.tempoRange >= 0.5 ? "wide" : "±" + std::to_string(static_cast<long long>(std::round(D.tempoRange * 100))) + "%";
        drawLabel(p, range, {rows.right, rows.tempoRow + 25}, Anchor::trailing, Theme::readout(11), Theme::ink3);
    }
    // Key lock: lit while on; it reads the key shift the tempo makes (none while locked).
    const Rect& K = rows.keylock;
    const double shift = D.keyShift();
    const std::string keyText =
        midi ? "Key lock" : std::abs(shift) < 0.05 ? "Key 0" : format("Key %+.1f", shift);
    const auto keyStyle = Theme::caption(std::max(0.5 * K.height(), 9.0), Weight::bold);
    if (!midi && D.keylock) {
        fillRounded(p, K, 0.3 * K.height(), Theme::ink);
        drawLabel(p, keyText, {K.midX(), K.midY()}, Anchor::center, keyStyle, Theme::bg);
    } else {
        fillRounded(p, K, 0.3 * K.height(), Theme::panel); // over the panel's rule
        paint::strokeRounded(p, K, 0.3 * K.height(), Theme::hairline, 1);
        drawLabel(p, keyText, {K.midX(), K.midY()}, Anchor::center, keyStyle, Theme::ink2);
    }

    const bool lamps[4] = {remote ? remote->playing : !midi && (D.playing || D.cuePreview),
                           remote ? remote->sync : !midi && D.sync, !midi && m.master == i, m.quantize()};
    const QColor lampColors[4] = {Theme::play, Theme::ink, Theme::ink, Theme::ink};
    const char* names[4] = {"Playing", "Sync", "Master", "Quantize"};
    for (int k = 0; k < 4; ++k) {
        if (!lamps[k]) continue;
        const Rect cell{rows.left + (k % 2) * w / 2, rows.syncRow - 10 + (k / 2) * 24, w / 2, 22};
        paint::disc(p, {cell.minX() + 5, cell.midY()}, 3.5, lampColors[k]);
        drawLabel(p, names[k], {cell.minX() + 15, cell.midY()}, Anchor::leading, Theme::caption(11), Theme::ink);
    }

    const double trackBPM = D.wave && D.wave->bpm ? *D.wave->bpm : 0;
    if (rows.bottom - 10 > rows.beatRow + 20 && D.track && trackBPM > 0 && !midi) {
        const auto n = static_cast<std::int64_t>(std::floor((D.pos - D.firstBeat()) / (60 / trackBPM)));
        const int k = static_cast<int>(n & 3); // two's complement: beat −1 lights cell 3
        fillRounded(p, {rows.right - 100 + 26 * k, rows.beatRow - 2.5, 22, 5}, 1.5, k == 0 ? Theme::ink : accent);
    }
    if (rows.bottom - 10 > rows.loopRow + 20 && (!midi || remote)) {
        const double beats = remote ? remote->loopBeats : D.loopBeats;
        const bool on = remote ? remote->loopOn : D.loopOn;
        std::string text = beatsText(beats) + (beats == 1 ? " beat" : " beats");
        if (on) text = "On · " + text;
        drawLabel(p, text, {rows.right, rows.loopRow}, Anchor::trailing, Theme::readout(12.5, Weight::medium),
                 on ? Theme::play : Theme::ink2);
    }
}

void Renderer::textHeader(QPainter& p) const {
    const double hy = L.header.midY() + 2;
    const auto style = Theme::text(11, Weight::medium);
    const bool pad = m.padMode();
    paint::disc(p, {128, hy}, 3, pad ? Theme::play : Theme::hairline);
    const char* state = pad ? "Trackpad live" : "Trackpad off";
    drawLabel(p, state, {137, hy}, Anchor::leading, style, pad ? Theme::ink : Theme::ink3);
    double x = 158 + textWidth(state, style);
    if (m.controllerMode()) {
        const bool recent = m.time - m.lastMIDITime < AppModel::kMIDILightTime;
        // Without a port nothing leaves: the light's place says so instead.
        const char* word = m.midi().isOpen() ? "MIDI" : kNoMidiPort;
        const QColor& colour = !m.midi().isOpen() ? Theme::hot : recent ? Theme::ink : Theme::ink3;
        paint::disc(p, {x, hy}, 3, !m.midi().isOpen() ? Theme::hot : recent ? Theme::ink : Theme::hairline);
        drawLabel(p, word, {x + 9, hy}, Anchor::leading, style, colour);
        x += textWidth(word, style) + 30;
    }
    if (pad) {
        const int n = fingerCount();
        paint::disc(p, {x, hy}, 3, n > 0 ? Theme::ink : Theme::hairline);
        drawLabel(p, fingerText(m, n), {x + 9, hy}, Anchor::leading, style, n > 0 ? Theme::ink : Theme::ink3);
    }
}

void Renderer::textTopBar(QPainter& p) const {
    if (m.controllerMode()) {
        const bool recent = m.time - m.lastMIDITime < AppModel::kMIDILightTime;
        const double y = L.modePill.midY();
        const bool open = m.midi().isOpen();
        paint::disc(p, {L.modePill.maxX() + 40, y}, 3, !open ? Theme::hot : recent ? Theme::ink : Theme::hairline);
        drawLabel(p, open ? "MIDI out" : kNoMidiPort, {L.modePill.maxX() + 48, y}, Anchor::leading,
                 Theme::text(11), !open ? Theme::hot : recent ? Theme::ink : Theme::ink3);
    }
    const auto volume = static_cast<long long>(std::round(m.masterVolume() * 100));
    drawLabel(p, std::to_string(volume) + "%", {L.meterMaxX - 182, L.topBar.midY()}, Anchor::trailing,
             Theme::readout(11.5, Weight::medium), Theme::ink2);
    if (m.padMode()) {
        const int n = fingerCount();
        // While a user has more fingers down than the pad follows, the pill's title says so.
        if (!m.padFingerLimit())
            drawLabel(p, fingers(n), {L.padPill.maxX() - 50, L.padPill.midY()}, Anchor::trailing,
                 Theme::readout(11.5), n > 0 ? Theme::ink2 : Theme::ink3);
    }
}

} // namespace padloom
