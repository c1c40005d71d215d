// The footer.
#include "render/FooterView.h"

#include "render/Paint.h"

#include <cstdio>
#include <string>

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kRateWidth = 1250;  // the footer shows the sample rate above this width
constexpr double kGap = 32;          // least room between the hint and the status
constexpr double kInset = 16;        // both ends' texts from the window's edges
constexpr double kHintSize = 11.5;
constexpr double kRateSize = 11;
constexpr double kProgressHeight = 2; // the library's scan or analysis, along the footer's top

const char* hint(const AppModel& m) {
    return m.padMode() ? "Turn a knob with two fingers either side of it   ·   push faders   ·   hold a platter "
                         "to scratch   ·   Y teaches it your hands"
                       : "T uses the trackpad as the controller   ·   C sends it to your DJ software   ·   Y "
                         "teaches it your hands   ·   ? every key";
}

// The output as it runs: "48.0 kHz  ·  256 samples  ·  10.7 ms".
std::string rateText(const AppModel& m) {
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
    return text;
}

} // namespace

void FooterView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& F = r.L.footer;
    const AppModel& m = r.m;
    paint::fill(p, F, Theme::panel);
    paint::fill(p, 0, F.minY(), F.width(), 1, Theme::hairlineSoft);
    if (const auto progress = m.libraryProgress())
        paint::fill(p, 0, F.minY(), F.width() * *progress, kProgressHeight, Theme::play);
    const Point left{kInset, F.midY()}, right{F.maxX() - kInset, F.midY()};
    // What is wrong or refused comes first, at any width and in pad mode too; the hint
    // gives way when both do not fit.
    const std::string status = m.footerStatus();
    if (!status.empty()) {
        const auto style = Theme::text(kHintSize, Weight::medium);
        const double statusWidth = textWidth(status, style);
        if (kInset + textWidth(hint(m), Theme::text(kHintSize)) + kGap + statusWidth + kInset <= F.width())
            drawLabel(p, hint(m), left, Anchor::leading, Theme::text(kHintSize), Theme::ink2);
        drawLabel(p, status, right, Anchor::trailing, style, Theme::hot);
        return;
    }
    drawLabel(p, hint(m), left, Anchor::leading, Theme::text(kHintSize), Theme::ink2);
    // A record button moved to the footer's right end takes the rate's place.
    const bool recordInFooter =
        m.recording().available && F.contains({r.L.recordButton.midX(), r.L.recordButton.midY()});
    if (r.L.size.width > kRateWidth && !m.padMode() && !recordInFooter)
        drawLabel(p, rateText(m), right, Anchor::trailing, Theme::readout(kRateSize), Theme::ink3);
}

} // namespace padloom
