#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's track overview in its side panel: the played part, the loop, the cue and the playhead over the whole-track waveform of the static layer.
class OverviewView final : public Control {
  public:
    explicit OverviewView(int deck) : deck_(deck) {}

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;
    /// The overview and its playhead's strip.
    std::size_t partCount() const override { return 2; }

  private:
    int deck_;
};

} // namespace padloom
