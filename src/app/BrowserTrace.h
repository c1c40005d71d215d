#pragma once
// The browser's part of the state trace (PADLOOM_PRINT_STATE): whether it is open and which
// track is selected, a line per change, for tests that drive the real program.

#include "core/BrowserState.h"

#include <cstdio>
#include <string>

namespace padloom {

class BrowserTrace {
  public:
    explicit BrowserTrace(std::FILE* out) : out_(out) {}
    /// Prints what changed since the last call: "browser open", "browser closed",
    /// "browser selected: TITLE".
    void check(const BrowserState& state);

  private:
    std::FILE* out_;
    bool open_ = false;
    std::string selected_;
};

} // namespace padloom
