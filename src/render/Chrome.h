#pragma once

#include "render/BeatReadout.h"
#include "render/DeckLamps.h"
#include "render/DeckPanelView.h"
#include "render/FooterView.h"
#include "render/KeyLockReadout.h"
#include "render/ModePillView.h"
#include "render/OverlayHeaderView.h"
#include "render/PadPillView.h"
#include "render/PlateView.h"
#include "render/TempoReadout.h"
#include "render/TimeReadout.h"
#include "render/TopBarView.h"

#include <array>
#include <vector>

namespace padloom {

/// The window's chrome and the decks' side panels, one object each, and the order in which
/// the cached static and text layers ask every control (these and the surface's) to draw.
/// main thread only.
struct Chrome {
    /// One deck's side panel, top to bottom.
    struct Panel {
        explicit Panel(int i);
        DeckPanelView body;
        TrackTitleView title;
        TimeReadout time;
        BpmReadout bpm;
        TempoReadout tempo;
        KeyLockReadout keyLock;
        DeckLamps lamps;
        BeatReadout beat;
        LoopReadout loop;
    };

    TopBarView topBar;
    ModePillView modePill;
    PadPillView padPill;
    OverlayHeaderView header;
    std::array<Panel, 2> panels{Panel(0), Panel(1)};
    PlateView plate;
    FooterView footer;

    /// The static layer's controls in drawing order, for the full or the compact layout.
    const std::vector<const Control*>& staticLayer(bool compact) const;
    /// The text layer's controls in drawing order.
    const std::vector<const Control*>& textLayer(bool compact) const;
};

/// The chrome (built once).
const Chrome& chrome();

} // namespace padloom
