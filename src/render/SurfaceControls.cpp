// The surface's controls and the order the layers draw them in.
#include "render/SurfaceControls.h"

namespace padloom {

SurfaceControls::Deck::Deck(int i)
    : lane(i), overview(i), platter(i), cue(i), play(i), sync(i),
      tempo(SliderView::Kind::tempo, i),
      knobs{KnobView(i, 0), KnobView(i, 1), KnobView(i, 2), KnobView(i, 3)},
      fader(SliderView::Kind::fader, i), meter(i), phones(i) {}

std::vector<const Control*> SurfaceControls::plate(int deck) const {
    const Deck& D = decks[static_cast<std::size_t>(deck)];
    return {&D.platter, &D.cue,      &D.play,     &D.sync,     &D.tempo, &D.knobs[0],
            &D.knobs[1], &D.knobs[2], &D.knobs[3], &D.fader,    &D.meter, &D.phones};
}

const std::vector<const Control*>& SurfaceControls::live(bool compact) const {
    const auto build = [this](bool small) {
        std::vector<const Control*> out{&record};
        if (!small) {
            out.push_back(&padDot);
            out.push_back(&master);
        }
        for (int i = 0; i < 2; ++i) {
            if (!small) {
                out.push_back(&decks[static_cast<std::size_t>(i)].lane);
                out.push_back(&decks[static_cast<std::size_t>(i)].overview);
            }
            for (const Control* c : plate(i)) out.push_back(c);
        }
        out.push_back(&crossfader);
        out.push_back(&headphonePanel);
        if (!small) {
            out.push_back(&phase);
            out.push_back(&dropTarget);
        }
        out.push_back(&teach);
        out.push_back(&touches);
        return out;
    };
    static const std::vector<const Control*> full = build(false), floating = build(true);
    return compact ? floating : full;
}

const SurfaceControls& surfaceControls() {
    static const SurfaceControls controls;
    return controls;
}

} // namespace padloom
