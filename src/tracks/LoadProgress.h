#pragma once

#include "tracks/LoadedTrack.h"

#include <functional>

namespace padloom {

/// What a progressive load is given and reports while it runs. Every hook is called on the
/// loading thread and may be empty.
struct LoadProgress {
    /// A finished analysis of this very file kept from an earlier load, or null. With one, the
    /// load only decodes: this is the track's wave from the first hand-out on, and `analysed`
    /// is never called.
    WaveformPtr known;
    /// Once, as soon as the first seconds are decoded: the buffer is still filling (its
    /// frames() grow until it is complete) and the wave covers what was analysed so far.
    std::function<void(LoadedTrack)> playable;
    /// Repeatedly while the load goes on: a newer analysis of what has been decoded.
    std::function<void(WaveformPtr)> analysed;
    /// Asked between steps; true once a newer load replaced this one (the load then throws
    /// LoadCancelled).
    std::function<bool()> cancelled;
};

} // namespace padloom
