// The top bar's mode pill and MIDI light.
#include "render/ModePillView.h"

#include "render/Paint.h"
#include "render/TopBarView.h"

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kCorner = 6, kSegmentCorner = 5;
constexpr double kSegmentInset = 2;
constexpr double kDecksShare = 0.42;  // of the pill's width
constexpr double kLabelSize = 11.5;
constexpr double kKeyGap = 16;        // the key chip's centre right of the pill, points
constexpr double kKeyWidth = 18;
constexpr double kLightGap = 40;      // the light's centre right of the pill
constexpr double kWordsGap = 48;      // its words' start
constexpr double kWordsSize = 11;
constexpr const char* kWords = "MIDI out";

} // namespace

MidiLight::MidiLight(const AppModel& m)
    : open(m.midi().isOpen()), recent(m.time - m.lastMIDITime < AppModel::kMIDILightTime) {}

void ModePillView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& M = r.L.modePill;
    paint::fillRounded(p, M, kCorner, Theme::well);
    const Rect decks{M.minX(), M.minY(), kDecksShare * M.width(), M.height()};
    const Rect controller{decks.maxX(), M.minY(), M.maxX() - decks.maxX(), M.height()};
    const bool midi = r.m.controllerMode();
    const Rect& active = midi ? controller : decks;
    paint::fillRounded(p, active.grownBy(-kSegmentInset, -kSegmentInset), kSegmentCorner, Theme::part);
    const auto label = [&](const Rect& seg, const char* text, bool on) {
        drawLabel(p, text, {seg.midX(), seg.midY()}, Anchor::center,
                  Theme::text(kLabelSize, on ? Weight::semibold : Weight::regular), on ? Theme::ink : Theme::ink2);
    };
    label(decks, "Decks", !midi);
    label(controller, "Controller", midi);
    paint::keyChip(p, topbar::keyBox(r, M.maxX() + kKeyGap, kKeyWidth), "C");
}

void ModePillView::drawText(QPainter& p, const Renderer& r) const {
    if (!r.m.controllerMode()) return;
    const MidiLight light(r.m);
    const Rect& M = r.L.modePill;
    paint::disc(p, {M.maxX() + kLightGap, M.midY()}, MidiLight::kRadius, light.dot());
    drawLabel(p, light.open ? kWords : MidiLight::kNoPort, {M.maxX() + kWordsGap, M.midY()}, Anchor::leading,
              Theme::text(kWordsSize), light.words());
}

void ModePillView::items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const {
    const Rect& M = r.L.modePill;
    out.push_back({"mode pill", M});
    out.push_back({"C key", topbar::keyBox(r, M.maxX() + kKeyGap, kKeyWidth)});
    if (r.m.controllerMode()) {
        const Rect words = topbar::textBox(r, kWords, M.maxX() + kWordsGap, Anchor::leading, Theme::text(kWordsSize));
        const double left = M.maxX() + kLightGap - MidiLight::kRadius;
        out.push_back({"MIDI out", {left, words.minY(), words.maxX() - left, words.height()}});
    }
}

} // namespace padloom
