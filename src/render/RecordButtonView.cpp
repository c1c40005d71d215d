// The record button's place in the live layer.
#include "render/RecordButtonView.h"

#include "render/RecordButton.h"

#include <cmath>

namespace padloom {
namespace {

constexpr double kSecondsShown = 1;    // the words change with each second recorded
constexpr double kBytesShown = 1e5;    // and each 100 kB written

bool shown(const Renderer& r) {
    const AppModel::RecordingShown& rec = r.m.recording();
    return r.L.compact ? rec.available && rec.on : rec.available;
}

} // namespace

void RecordButtonView::drawLive(QPainter& p, const Renderer& r) const {
    if (shown(r)) RecordButton::draw(p, r.L.recordButton, r.m);
}

void RecordButtonView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    // A part of its own: its words are shaped anew each time it is painted, so the master
    // meter beside it, which moves every frame, must not repaint it.
    const AppModel::RecordingShown& rec = r.m.recording();
    const double midi = r.m.controllerMode();
    Renderer::LivePart part;
    part.boxes = {box::grown(r.L.recordButton, box::kPad, box::kPad)};
    if (r.L.compact) {
        part.key = {double(shown(r)), std::floor(rec.seconds / kSecondsShown), midi};
    } else {
        part.key = {double(rec.available), double(rec.on), std::floor(rec.seconds / kSecondsShown),
                    std::floor(static_cast<double>(rec.bytes) / kBytesShown), double(rec.overruns),
                    midi};
    }
    out.push_back(std::move(part));
}

} // namespace padloom
