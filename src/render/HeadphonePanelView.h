#pragma once

#include "render/Control.h"

namespace padloom {

/// The headphone panel, while the window has it open over the mixer's knobs: the headphone
/// mix's blend and level as two knobs in the colour of the deck whose button opened it, each
/// with its caption and value, and how to close it.
class HeadphonePanelView final : public Control {
  public:
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

    /// The blend as the panel words it: "Cue", "Master", or the master's share ("40% master").
    static std::string blendText(double blend);
};

} // namespace padloom
