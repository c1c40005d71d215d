#pragma once

#include "input/PadDevice.h"

namespace padloom {

/// A touchpad that is always there and never reports a finger: pad mode then works on a
/// machine without one (a virtual display, a continuous-integration runner), with the
/// surface played by the keyboard. Chosen by setting PADLOOM_STANDIN_TOUCHPAD. main thread only
class StandInTouchpad : public PadDevice {
  public:
    StandInTouchpad();
    ~StandInTouchpad() override;
    StandInTouchpad(const StandInTouchpad&) = delete;
    StandInTouchpad& operator=(const StandInTouchpad&) = delete;

    PadAccess acquire() override;
    void release() override { held_ = false; }
    int fd() const override { return held_ ? ends_[0] : -1; }
    bool read(const std::function<void(const PadFrame&)>&) override { return true; }

    static constexpr const char* kVariable = "PADLOOM_STANDIN_TOUCHPAD";

  private:
    int ends_[2] = {-1, -1}; ///< a pipe nobody writes: a descriptor that never becomes readable
    bool held_ = false;
};

} // namespace padloom
