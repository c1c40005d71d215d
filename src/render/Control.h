#pragma once
// The shape every control on the surface shares.

#include "render/Renderer.h"

#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace padloom {

/// One control of the window (a platter, a knob, a slider, a button, a meter, a lane, an
/// overview, a read-out, a piece of chrome), built from its place in the layout. It draws
/// itself from one set of named measurements and, from the same names, says which boxes its
/// live drawing may reach and the key of everything that drawing reads: an unchanged key in
/// an unchanged layout means unchanged pixels. Controls hold no state; the frame's model,
/// layout and time come with each call. main thread only.
class Control {
  public:
    virtual ~Control() = default;
    /// Draws what changes only with the static layer's version (wells, bodies, ticks).
    virtual void drawStatic(QPainter&, const Renderer&) const {}
    /// Draws what changes only with the text layer's version (read-outs, lit words).
    virtual void drawText(QPainter&, const Renderer&) const {}
    /// Draws what moves, every frame it is asked to.
    virtual void drawLive(QPainter& p, const Renderer& r) const = 0;
    /// Appends this frame's live parts: most controls have one, a control whose marker sweeps
    /// across a larger body names the marker's strip as a part of its own.
    virtual void liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const = 0;
    /// How many parts `liveParts` appends, every frame the same.
    virtual std::size_t partCount() const { return 1; }
};

/// A control drawn into the cached static and text layers alone (chrome, panel read-outs):
/// nothing of it moves between their versions, so it has no live part.
class CachedControl : public Control {
  public:
    void drawLive(QPainter&, const Renderer&) const final {}
    void liveParts(std::vector<Renderer::LivePart>&, const Renderer&) const final {}
    std::size_t partCount() const final { return 0; }
};

namespace box {

/// Room for antialiased edges and rounded caps beyond a control's own geometry, points.
inline constexpr double kPad = 2;

/// The square about `c` reaching `r` from it.
inline Rect around(Point c, double r) { return {c.x - r, c.y - r, 2 * r, 2 * r}; }
/// `r` grown by `dx` left and right and `dy` above and below.
inline Rect grown(const Rect& r, double dx, double dy) {
    return {r.minX() - dx, r.minY() - dy, r.width() + 2 * dx, r.height() + 2 * dy};
}
/// A pointer as a key value (a new track or waveform changes the key).
inline double pointer(const void* v) {
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(v));
}

} // namespace box
} // namespace padloom
