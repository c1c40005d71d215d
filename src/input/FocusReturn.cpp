#include "input/FocusReturn.h"

#include "core/Executor.h"

namespace padloom {

FocusReturn::FocusReturn(FocusDesktop& desktop, Executor& executor, std::int64_t self)
    : desktop_(desktop), executor_(executor), self_(self) {}

void FocusReturn::remember() {
    const auto active = desktop_.activeWindow();
    if (!active) {
        returnTo_.reset();
        return;
    }
    const auto owner = desktop_.processOf(*active);
    if (owner && *owner == self_) return;
    returnTo_ = active;
}

void FocusReturn::padModeEnded(bool applicationActive) {
    if (!applicationActive || !returnTo_) return;
    const FocusDesktop::Window window = *returnTo_;
    returnTo_.reset();
    FocusDesktop* desktop = &desktop_;
    executor_.post([desktop, window] { desktop->activate(window); });
}

} // namespace padloom
