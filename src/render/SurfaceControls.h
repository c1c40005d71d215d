#pragma once

#include "render/CueButton.h"
#include "render/DropTargetView.h"
#include "render/HeadphoneButton.h"
#include "render/HeadphonePanelView.h"
#include "render/KnobView.h"
#include "render/LaneView.h"
#include "render/MasterMeterView.h"
#include "render/MeterView.h"
#include "render/OverviewView.h"
#include "render/PadDotView.h"
#include "render/PhaseMeterView.h"
#include "render/PlatterView.h"
#include "render/PlayButton.h"
#include "render/RecordButtonView.h"
#include "render/SliderView.h"
#include "render/SyncButton.h"
#include "render/TeachView.h"
#include "render/TouchesView.h"

#include <array>
#include <vector>

namespace padloom {

/// Every control of the surface, one object each, placed by the layout's names. The frame
/// composer asks them in drawing order; a new control is a member here and its place in the
/// lists below. main thread only.
struct SurfaceControls {
    /// One deck's controls.
    struct Deck {
        explicit Deck(int i);
        LaneView lane;
        OverviewView overview;
        PlatterView platter;
        CueButton cue;
        PlayButton play;
        SyncButton sync;
        SliderView tempo;
        std::array<KnobView, 4> knobs; ///< high, mid, low, filter
        SliderView fader;
        MeterView meter;
        HeadphoneButton phones;
    };

    RecordButtonView record;
    PadDotView padDot;
    MasterMeterView master;
    std::array<Deck, 2> decks{Deck(0), Deck(1)};
    SliderView crossfader{SliderView::Kind::crossfader, 0};
    HeadphonePanelView headphonePanel;
    PhaseMeterView phase;
    DropTargetView dropTarget;
    TeachView teach;
    TouchesView touches;

    /// The live layer's controls in drawing order, for the full or the compact layout.
    const std::vector<const Control*>& live(bool compact) const;
    /// Deck i's controls on the surface plate, in drawing order (the static layer draws them
    /// under the plate's clip).
    std::vector<const Control*> plate(int deck) const;
};

/// The surface's controls (built once).
const SurfaceControls& surfaceControls();

} // namespace padloom
