#pragma once

#include "core/AppModel.h"
#include "core/Layout.h"
#include "core/RouterHost.h"

namespace padloom {

/// Lets the touch router act on an application model that does not own a router itself:
/// forwards control values, buttons, platters and haptics to the model and serves the
/// model's current layout. main thread only.
class ModelRouterHost : public RouterHost {
public:
    /// A host over `model` (which must outlive it) with `teach` as the running flow, if any.
    explicit ModelRouterHost(AppModel& model, TouchTeach* teach = nullptr);

    /// Takes the model's current layout (call after the model's frame).
    void refreshLayout();
    /// Sets the running Teach flow, or none.
    void setTeach(TouchTeach* teach) { teach_ = teach; }

    const Layout& layout() const override { return layout_; }
    double rawValue(ControlID id) const override { return model_.rawValue(id); }
    void setRaw(ControlID id, double value) override { model_.setRaw(id, value); }
    Feel activeFeel() const override { return feel_; }
    void feel(Feedback kind) override { model_.feel(kind); }
    void buttonDown(ControlID id) override { model_.buttonDown(id); }
    void buttonUp(ControlID id) override { model_.buttonUp(id); }
    void scratchBegin(int deck) override { model_.scratchBegin(deck); }
    void scratchMove(int deck, double seconds, double dt) override { model_.scratchMove(deck, seconds, dt); }
    void scratchEnd(int deck) override { model_.scratchEnd(deck); }
    void bend(int deck, double angle, double dt) override { model_.bend(deck, angle, dt); }
    bool isPlaying(int deck) const override { return model_.deck(deck).playing; }
    bool isScratching(int deck) const override { return model_.deck(deck).scratching; }
    void clearBendTime(int deck) override { model_.deck(deck).lastBendTime = 0; }
    TouchTeach* teach() override { return teach_; }

private:
    AppModel& model_;
    Layout layout_;
    Feel feel_;
    TouchTeach* teach_;
};

} // namespace padloom
