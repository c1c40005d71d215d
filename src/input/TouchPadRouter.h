#pragma once

#include "core/AppModel.h"
#include "core/TouchRouter.h"
#include "input/PadRouter.h"

namespace padloom {

/// The model's touch router as pad mode feeds it: trackpad contacts become finger
/// identities, which never equal the pointer's. main thread only
class TouchPadRouter : public PadRouter {
  public:
    explicit TouchPadRouter(AppModel& model) : model_(model) {}

    void began(std::int64_t id, PadSurface::Point at, double time) override;
    void moved(std::int64_t id, PadSurface::Point to, double time) override;
    void ended(std::int64_t id, double time) override;
    void reconcile(const std::vector<std::int64_t>& live, double time) override;
    void endAll() override;
    std::optional<std::string> captureText(std::int64_t id) const override;
    std::vector<std::string> gripTexts() const override;

    /// The touch log's form of a capture: "jog(0)", "slide(Padloom.ControlID.fader(1))", "none".
    static std::string text(const TouchRouter::Capture& capture);

  private:
    AppModel& model_;
};

} // namespace padloom
