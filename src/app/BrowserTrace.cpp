#include "app/BrowserTrace.h"

namespace padloom {

void BrowserTrace::check(const BrowserState& state) {
    bool printed = false;
    if (state.open != open_) {
        open_ = state.open;
        std::fprintf(out_, "browser %s\n", open_ ? "open" : "closed");
        printed = true;
    }
    const BrowserRow* row = state.selectedRow();
    const std::string selected = row ? row->title : std::string();
    if (selected != selected_) {
        selected_ = selected;
        if (!selected.empty()) {
            std::fprintf(out_, "browser selected: %s\n", selected.c_str());
            printed = true;
        }
    }
    if (printed) std::fflush(out_);
}

} // namespace padloom
