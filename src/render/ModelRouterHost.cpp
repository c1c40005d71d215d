// The router's view of a model that holds no router of its own.
#include "render/ModelRouterHost.h"

#include "render/DeckView.h"

namespace padloom {

ModelRouterHost::ModelRouterHost(AppModel& model, TouchTeach* teach)
    : model_(model), layout_(currentLayout(model)), teach_(teach) {}

void ModelRouterHost::refreshLayout() { layout_ = currentLayout(model_); }

} // namespace padloom
