#pragma once

#include "render/Control.h"

#include <string>

namespace padloom {

/// The pad pill in the middle of the top bar: off, an invitation to use the trackpad and its
/// key; on, the pad's title, the fingers on it and the key that gives the pointer back. (The
/// breathing dot at its left is a live control of its own.)
class PadPillView final : public CachedControl {
  public:
    void drawStatic(QPainter& p, const Renderer& r) const override;
    void drawText(QPainter& p, const Renderer& r) const override;
    /// Appends the pill's box and those of the parts inside it.
    void items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const;

    /// "1 finger", "3 fingers".
    static std::string fingers(int n);
};

} // namespace padloom
