// The key sheet: every keyboard key of the controller on a card over the whole surface.
#include "render/Renderer.h"

#include "render/Paint.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace padloom {
namespace {

using Theme::Weight;

struct KeyRow {
    const char* keys;
    const char* description;
};

struct KeySection {
    const char* title;
    std::span<const KeyRow> rows;
};

/// Marks the row of the global hot key, whose keys come from the model.
constexpr const char* kHotKeyRow = "hot key";
constexpr const char* kUnboundHotKey = "Bind padloom --toggle-trackpad to take it from any app";
/// The haptics key, whose row says what the touchpad taken can do once one was.
constexpr const char* kHapticsKey = "V";

constexpr KeyRow kTrackpad[] = {
    {"T", "Use the trackpad as the controller (esc gives it back)"},
    {kHotKeyRow, "Take the trackpad from any app"},
    {"Y", "Teach it your hands"},
    {kHapticsKey, "Taps under your fingers on or off"},
    {"C", "Controller mode: send MIDI"},
};
constexpr KeyRow kDecks[] = {
    {"A · K", "Cue"},
    {"S · L", "Play or pause"},
    {"D · J", "Sync"},
    {"Q · I", "Loop on or off"},
    {"W E · O P", "Loop half or double"},
    {"Z X · N M", "Beat jump, 4 beats (shift: 1)"},
    {"F · H", "Tempo range"},
    {"[ · ]", "Key lock: tempo without changing the key"},
    {"R · U", "Load a track"},
    {"3 4 · 7 8", "Tempo down or up (shift: coarse)"},
    {"5 6 · 9 0", "Nudge slower or faster while held"},
    {"F1–4 · F5–8", "Hot cue: set, or jump (shift: delete)"},
    {"shift Q · I", "Save the loop, or bring the saved one back"},
    {"shift 5 6 · 9 0", "Beat grid 1/16 beat earlier or later"},
};
constexpr KeyRow kMixer[] = {
    {"G", "Quantize"},
    {"− · =", "Master volume"},
    {"` · \\", "Crossfader to deck 1 or 2 (shift: all the way)"},
    {"; · '", "Kill the highs"},
    {", · .", "Kill the lows (shift: the mids)"},
    {"B", "Record the mix, or stop (Music/Padloom)"},
    {"1 · 2", "Headphones: cue the deck"},
    {"shift 1 · 2", "Headphones: blend to cue or master"},
    {"shift − · =", "Headphone level"},
};
constexpr KeyRow kBrowser[] = {
    {"tab", "Open or close the library browser"},
    {"type", "Search it (backspace edits, esc clears, then closes)"},
    {"↑ ↓ · pg ↑ ↓", "Move the selection, a row or a page"},
    {"← · →", "Load it on deck 1 or 2 (shift: onto a playing deck)"},
    {"return", "Load it on the deck that is not playing"},
    {"3 fingers ↑ ↓", "Trackpad: move the selection while the browser is open"},
    {"3 fingers ← · →", "Trackpad: load it on deck 1 or 2"},
};
constexpr std::array<KeySection, 4> kSections{{
    {"Trackpad", kTrackpad},
    {"Deck 1  ·  deck 2", kDecks},
    {"Mixer", kMixer},
    {"Library browser", kBrowser},
}};

constexpr double kCardWidth = 520;
constexpr double kRowStep = 19;

} // namespace

namespace {

// What the sheet shows besides the fixed rows: the hot key, and what the touchpad in use
// does with haptics.
struct SheetState {
    const std::string& hotKeyLabel;
    PadHaptics haptics;
    bool hapticsOn;
};

// A row as the sheet shows it: the hot key is named only when one is bound; otherwise the
// command to bind is. Once a touchpad was taken, the haptics row says whether it clicks back.
std::pair<std::string, std::string> shownRow(const KeyRow& row, const SheetState& state) {
    if (std::string_view(row.keys) == kHapticsKey) {
        const std::string status = hapticsStatus(state.haptics, state.hapticsOn);
        return {row.keys, status.empty() ? std::string(row.description) : status};
    }
    if (std::string_view(row.keys) != kHotKeyRow) return {row.keys, row.description};
    if (state.hotKeyLabel.empty()) return {"\u2014", kUnboundHotKey};
    return {state.hotKeyLabel, row.description};
}

} // namespace

std::vector<std::pair<std::string, std::string>> Renderer::keyRows(const std::string& hotKeyLabel,
                                                                   PadHaptics haptics,
                                                                   bool hapticsOn) {
    const SheetState state{hotKeyLabel, haptics, hapticsOn};
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& section : kSections) {
        for (const KeyRow& row : section.rows) rows.push_back(shownRow(row, state));
    }
    return rows;
}

void Renderer::keysSheet(QPainter& p) const {
    const double W = L.size.width;
    const double Hv = L.size.height;
    auto height = [](std::size_t rows, std::size_t sections) {
        return kRowStep * static_cast<double>(rows) + 34 * static_cast<double>(sections) + 78;
    };
    std::size_t n = 0;
    for (const auto& s : kSections) n += s.rows.size();
    // A sheet taller than the window flows into a second column from the section that
    // passes half of the rows.
    std::size_t split = kSections.size();
    if (height(n, kSections.size()) > Hv - 16) {
        std::size_t before = 0;
        for (split = 0; split < kSections.size() && 2 * before < n; ++split)
            before += kSections[split].rows.size();
    }
    const bool twoColumns = split < kSections.size();
    std::size_t tallest = 0, first = 0;
    for (std::size_t i = 0; i < kSections.size(); ++i) (i < split ? first : tallest) += kSections[i].rows.size();
    tallest = std::max(tallest, first);
    const std::size_t sectionsTall = twoColumns ? std::max(split, kSections.size() - split) : kSections.size();
    paint::fill(p, 0, 0, W, Hv, Theme::alpha(Qt::black, 0.5));
    const double cardW = twoColumns ? 2 * kCardWidth : kCardWidth;
    const double H = height(twoColumns ? tallest : n, sectionsTall);
    const double x = (W - cardW) / 2;
    const double y = std::max((Hv - H) / 2, 8.0);
    const QPainterPath card = paint::rounded({x, y, cardW, H}, 12);
    p.fillPath(card, Theme::panel);
    p.strokePath(card, paint::pen(Theme::hairline, 1));
    drawLabel(p, "Keys", {x + 28, y + 32}, Anchor::leading, Theme::text(18, Weight::semibold), Theme::ink);
    drawLabel(p, "? or esc closes", {x + cardW - 28, y + 32}, Anchor::trailing, Theme::text(11.5),
             Theme::ink3);
    double yS = y + 70;
    double xS = x;
    for (std::size_t i = 0; i < kSections.size(); ++i) {
        const auto& section = kSections[i];
        if (i == split) yS = y + 70, xS = x + kCardWidth;
        drawLabel(p, section.title, {xS + 28, yS}, Anchor::leading, Theme::caption(11), Theme::ink3);
        double yR = yS + 22;
        for (const KeyRow& row : section.rows) {
            const auto [keys, description] =
                shownRow(row, {m.hotKeyLabel(), m.padHaptics(), m.hapticsOn()});
            drawLabel(p, keys, {xS + 28, yR}, Anchor::leading, Theme::readout(12.5, Weight::semibold), Theme::ink);
            drawLabel(p, description, {xS + 132, yR}, Anchor::leading, Theme::text(12.5), Theme::ink2);
            yR += kRowStep;
        }
        yS += 22 + kRowStep * static_cast<double>(section.rows.size()) + 12;
    }
}

} // namespace padloom
