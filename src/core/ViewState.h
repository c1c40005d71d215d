#pragma once

#include <optional>

namespace padloom {

struct BrowserState;

/// What belongs to the window alone: flags its own input sets and its drawing reads, which
/// neither the decks nor the controller need. The app owns one for its windows (the main
/// window and the overlay panel show the same); its input code writes it, the renderer reads
/// it next to the model. main thread only.
struct ViewState {
    /// The key sheet is shown over the surface.
    bool showKeys = false;
    /// The deck a file dragged over the window would go onto; nothing when none is dragged.
    std::optional<int> dropTarget;
    /// Shift is held down (keys step further, a load may replace a playing track).
    bool shiftHeld = false;
    /// The library browser as the window's browser controller keeps it; none without one.
    const BrowserState* browser = nullptr;
    /// The deck whose headphone button's panel (the headphone mix and level) is open.
    std::optional<int> headphonePanel;

    bool operator==(const ViewState&) const = default;
};

} // namespace padloom
