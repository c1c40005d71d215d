// The chrome, and the order the cached layers draw the controls in.
#include "render/Chrome.h"

#include "render/SurfaceControls.h"

namespace padloom {

// Each of the panel's nine controls gets the same deck index `i`, so `panels[0]` shows deck 0 and
// `panels[1]` shows deck 1.
Chrome::Panel::Panel(int i)
    : body(i), title(i), time(i), bpm(i), tempo(i), keyLock(i), lamps(i), beat(i), loop(i) {}

const std::vector<const Control*>& Chrome::staticLayer(bool compact) const {
    // Builds one drawing order, where later entries paint over earlier ones. In the full layout
    // each deck's lane goes down before its panel body, and the body before the title, overview
    // and read-outs that sit on it. The compact layout has only the header and the plate.
    const auto build = [this](bool small) {
        const SurfaceControls& surface = surfaceControls();
        if (small) return std::vector<const Control*>{&header, &plate};
        std::vector<const Control*> out{&topBar, &modePill, &padPill, &surface.master};
        for (std::size_t i = 0; i < 2; ++i) {
            const Panel& P = panels[i];
            out.insert(out.end(), {&surface.decks[i].lane, &P.body, &P.title, &surface.decks[i].overview,
                                   &P.bpm, &P.tempo, &P.lamps, &P.beat, &P.loop});
        }
        out.insert(out.end(), {&surface.phase, &plate, &footer});
        return out;
    };
    // Both lists are built on the first call and reused for every call after it. They point into
    // the Chrome that made that first call, which through `chrome()` is its single static
    // instance.
    static const std::vector<const Control*> full = build(false), floating = build(true);
    return compact ? floating : full;
}

const std::vector<const Control*>& Chrome::textLayer(bool compact) const {
    const auto build = [this](bool small) {
        const SurfaceControls& surface = surfaceControls();
        std::vector<const Control*> out;
        for (std::size_t i = 0; i < 2; ++i) {
            const SurfaceControls::Deck& D = surface.decks[i];
            const Panel& P = panels[i];
            out.insert(out.end(), {&D.platter, &D.cue, &D.sync, &P.time, &P.bpm, &P.tempo, &P.keyLock,
                                   &P.lamps, &P.beat, &P.loop});
        }
        // The compact layout's text adds the header after the decks. The full layout adds the
        // pills and the master control last, so their text lies over the decks' text.
        if (small) {
            out.push_back(&header);
        } else {
            out.insert(out.end(), {&modePill, &surface.master, &padPill});
        }
        return out;
    };
    static const std::vector<const Control*> full = build(false), floating = build(true);
    return compact ? floating : full;
}

const Chrome& chrome() {
    // A function-local static, so it is built on the first call and shared by every caller after.
    static const Chrome controls;
    return controls;
}

} // namespace padloom
