#pragma once

#include "render/Control.h"

namespace padloom {

/// Deck i's lane: the scrolling waveform with its beat and bar lines, loop and cue, and the playhead in the middle.
class LaneView final : public Control {
  public:
    /// The lane's number on its left, points: the waveform strip starts right of it.
    static constexpr double kLabelWidth = 40;
    /// The lane well's corner radius, points.
    static constexpr double kCornerRadius = 6;

    explicit LaneView(int deck) : deck_(deck) {}
    /// Where the lane paints its waveform strip, in the device pixels of a painter whose device
    /// transform is `T` (see Renderer::laneStrip).
    static Renderer::LaneStrip strip(const Renderer& r, int deck, const QTransform& T);

    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawLive(QPainter& p, const Renderer& r) const override;
    void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const override;

  private:
    int deck_;
};

} // namespace padloom
