/*
 * Draws the record button and builds its text: a rounded box tinted hot while recording, a red
 * dot, and a label, plus a "B" key chip while idle outside controller mode. `label` gathers text
 * forms from longest to shortest, built with `elapsed` and `size`, and returns the first one that
 * fits the box's width alongside the dot and chip. `draw` takes the state it shows from
 * `AppModel::recording()` and `controllerMode()`, and the same two values decide both the chip and
 * the room kept for it.
 */
#include "render/RecordButton.h"

#include "render/Paint.h"
#include "render/Theme.h"
#include "render/Typography.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace padloom::RecordButton {
namespace {

constexpr double kRadius = 7;
constexpr double kDotInset = 14; // centre of the red dot from the left edge, points
constexpr double kDotRadius = 4.5;
constexpr double kTextInset = 26;
constexpr double kEndInset = 8;  // text to the right edge
constexpr double kChipRoom = 30; // the key chip at the right end while idle

Theme::TextStyle style() { return Theme::readout(11.5, Theme::Weight::medium); }

} // namespace

// Negative times clamp to zero and fractions are floored: 59.9 gives "0:59" and 3725 gives
// "1:02:05". Hours appear only from 3600 seconds on.
std::string elapsed(double seconds) {
    const auto whole = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    char out[32];
    if (whole >= 3600)
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(out, sizeof out, "%lld:%02lld", whole / 60, whole % 60);
    return out;
}

// Decimal units. Under a million bytes the kB count is truncated, so 999999 gives "999 kB", while
// 1500000 gives "1.5 MB".
std::string size(std::uint64_t bytes) {
    char out[32];
    if (bytes < 1000 * 1000)
        std::snprintf(out, sizeof out, "%llu kB", static_cast<unsigned long long>(bytes / 1000));
    else
        std::snprintf(out, sizeof out, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return out;
}

// Each form needs kTextInset + its width + chip room + kEndInset points. With a width of 100 while
// idle, the text may be at most 36 points wide. If no form fits, the shortest one is returned even
// though it overflows.
std::string label(const AppModel& m, double width) {
    const AppModel::RecordingShown& r = m.recording();
    std::vector<std::string> forms; // longest first
    if (!r.on) {
        forms = m.controllerMode() ? std::vector<std::string>{"Nothing to record", "Rec"}
                                   : std::vector<std::string>{"Rec"};
    } else if (m.controllerMode()) {
        forms = {elapsed(r.seconds) + "  nothing to record", elapsed(r.seconds) + "  silent", elapsed(r.seconds)};
    } else {
        const std::string base = elapsed(r.seconds) + " · " + size(r.bytes);
        if (r.overruns > 0) forms.push_back(base + " · gaps " + std::to_string(r.overruns));
        forms.push_back(base);
        forms.push_back(elapsed(r.seconds));
    }
    // Room for the chip is kept only under the same condition `draw` uses to paint the chip.
    const double chip = !r.on && !m.controllerMode() ? kChipRoom : 0;
    for (const std::string& form : forms)
        if (kTextInset + textWidth(form, style()) + chip + kEndInset <= width) return form;
    return forms.back();
}

void draw(QPainter& p, const Rect& box, const AppModel& m) {
    const AppModel::RecordingShown& r = m.recording();
    paint::fillRounded(p, box, kRadius, r.on ? Theme::alpha(Theme::hot, 0.16) : Theme::part);
    const Point dot{box.minX() + kDotInset, box.midY()};
    paint::disc(p, dot, kDotRadius, r.on ? Theme::hot : Theme::alpha(Theme::hot, 0.7));
    const std::string text = label(m, box.width());
    drawLabel(p, text, {box.minX() + kTextInset, box.midY()}, Anchor::leading, style(),
              r.on ? Theme::ink : Theme::ink2);
    if (!r.on && !m.controllerMode()) {
        // The chip's centre sits 20 points in from the right edge, and it is 18 by 17 points.
        const double x = box.maxX() - 20;
        paint::keyChip(p, {x - 9, box.midY() - 8.5, 18, 17}, "B");
    }
}

} // namespace padloom::RecordButton
