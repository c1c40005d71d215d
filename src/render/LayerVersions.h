#pragma once

#include "core/AppModel.h"
#include "core/ViewState.h"

#include <cstddef>

namespace padloom {

/// The keys of the cached static and text layers: everything those layers read from the
/// model, hashed, so that an unchanged key means an unchanged layer; only equality matters.
/// The drawing and its key live side by side here in the renderer. main thread only.
namespace LayerVersions {

/// The static layer's key.
std::size_t staticVersion(const AppModel& m);
/// The static layer's key without the two track overviews: while a track loads, each
/// analysis snapshot changes its overview alone.
std::size_t staticVersionWithoutOverviews(const AppModel& m);
/// The text layer's key (it covers the static layer's, which the text lies on), for a window
/// whose own flags are `view`.
std::size_t textVersion(const AppModel& m, const ViewState& view = {});

} // namespace LayerVersions
} // namespace padloom
