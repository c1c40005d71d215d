#pragma once

#include "input/PadSurface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// The touch router as pad mode feeds it. Contacts are named by their trackpad identity; the
/// adapter over the router makes them finger identities (never equal to the pointer's).
/// main thread only
class PadRouter {
  public:
    virtual ~PadRouter() = default;
    /// A finger landed at a surface point.
    virtual void began(std::int64_t id, PadSurface::Point at, double time) = 0;
    /// A finger moved.
    virtual void moved(std::int64_t id, PadSurface::Point to, double time) = 0;
    /// A finger lifted or was cancelled.
    virtual void ended(std::int64_t id, double time) = 0;
    /// Ends every finger not in `live`.
    virtual void reconcile(const std::vector<std::int64_t>& live, double time) = 0;
    /// Ends every contact the router holds at the largest finite time and forgets the last
    /// tap.
    virtual void endAll() = 0;
    /// The textual form of the contact's capture; nothing when the router does not hold it.
    virtual std::optional<std::string> captureText(std::int64_t id) const = 0;
    /// The textual forms of the controls currently gripped with two fingers.
    virtual std::vector<std::string> gripTexts() const = 0;
};

} // namespace padloom
