#pragma once

#include "render/Control.h"

namespace padloom {

/// The mode pill of the top bar (Decks or Controller, and the key that switches) and, in
/// controller mode, the MIDI light beside it.
class ModePillView final : public CachedControl {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
    /// Appends the pill's, its key's and the light's boxes.
    void items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const;
};

/// The MIDI light of controller mode: lit a moment after each message sent; without a port,
/// in the warning colour, and its words say so.
struct MidiLight {
    explicit MidiLight(const AppModel& m);
    bool open;   ///< a port is open
    bool recent; ///< a message left within the light's time
    static constexpr double kRadius = 3;
    static constexpr const char* kNoPort = "No MIDI port";
    const QColor& dot() const { return !open ? Theme::hot : recent ? Theme::ink : Theme::hairline; }
    const QColor& words() const { return !open ? Theme::hot : recent ? Theme::ink : Theme::ink3; }
};

} // namespace padloom
