// The master level bars of the top bar.
#include "render/MasterMeterView.h"

#include "render/LivePaint.h"
#include "render/Paint.h"
#include "render/TopBarView.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace padloom {
namespace {

constexpr double kWidth = 120;          // points, ending at the layout's meterMaxX
constexpr double kBarHeight = 3;
constexpr double kBarRadius = 1.5;
constexpr double kRise[2] = {4, -2};    // each bar's top above the bar's middle, points
constexpr double kAmberFrom = 0.86, kRedFrom = 0.96; // of the width
constexpr double kCaptionGap = 10;      // the caption's end left of the bars, points
constexpr double kCaptionSize = 10.5;
constexpr double kVolumeGap = 62;       // the volume's end left of the bars
constexpr double kVolumeSize = 11.5;

Theme::TextStyle volumeStyle() { return Theme::readout(kVolumeSize, Theme::Weight::medium); }

Rect area(const Renderer& r) {
    return {r.L.meterMaxX - kWidth, r.L.topBar.midY() - kRise[0], kWidth,
            kRise[0] - kRise[1] + kBarHeight};
}

} // namespace

void MasterMeterView::drawStatic(QPainter& p, const Renderer& r) const {
    const double left = r.L.meterMaxX - kWidth;
    drawLabel(p, "Master", {left - kCaptionGap, r.L.topBar.midY()}, Anchor::trailing, Theme::caption(kCaptionSize),
              Theme::ink3);
    for (const double rise : kRise)
        paint::fillRounded(p, {left, r.L.topBar.midY() - rise, kWidth, kBarHeight}, kBarRadius, Theme::well);
}

void MasterMeterView::drawText(QPainter& p, const Renderer& r) const {
    const auto volume = static_cast<long long>(std::round(r.m.masterVolume() * 100));
    drawLabel(p, std::to_string(volume) + "%", {r.L.meterMaxX - kWidth - kVolumeGap, r.L.topBar.midY()},
              Anchor::trailing, volumeStyle(), Theme::ink2);
}

void MasterMeterView::items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const {
    const double left = r.L.meterMaxX - kWidth;
    out.push_back({"volume", topbar::textBox(r, "100%", left - kVolumeGap, Anchor::trailing, volumeStyle())});
    out.push_back({"master caption",
                   topbar::textBox(r, "Master", left - kCaptionGap, Anchor::trailing, Theme::caption(kCaptionSize))});
    out.push_back({"master meter", area(r)});
}

void MasterMeterView::drawLive(QPainter& p, const Renderer& r) const {
    const auto master = r.m.shownMaster();
    const double levels[2] = {master[0], master[1]};
    for (int k = 0; k < 2; ++k) {
        const double x = r.L.meterMaxX - kWidth;
        const double y = r.L.topBar.midY() - kRise[k];
        const double len = kWidth * live::meterFraction(levels[k]);
        if (len > 0.5)
            paint::fillRounded(p, {x, y, std::min(kAmberFrom * kWidth, len), kBarHeight}, kBarRadius,
                               Theme::play);
        if (len > kAmberFrom * kWidth) {
            paint::fill(p, x + kAmberFrom * kWidth, y, len - kAmberFrom * kWidth, kBarHeight,
                        len > kRedFrom * kWidth ? Theme::hot : Theme::cue);
        }
    }
}

void MasterMeterView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const auto master = r.m.shownMaster();
    Renderer::LivePart part;
    part.boxes = {box::grown(area(r), box::kPad, box::kPad)};
    part.key = {live::meterFraction(master[0]), live::meterFraction(master[1])};
    out.push_back(std::move(part));
}

} // namespace padloom
