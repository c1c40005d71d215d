/*
 * Renders the master and the headphone mix through the gate, in blocks of at most kBlock frames,
 * into this renderer's own scratch, then lays them out as the route's mode says. In ring mode each
 * block's headphone mix is also written to the route's ring, stamped with the monotonic time. Each
 * entry point returns true when any block rendered.
 */
#include "output/HeadphoneRoute.h"
#include "base/MonotonicClock.h"

#include <algorithm>
#include <cstring>

namespace padloom {

bool RouteRenderer::renderBlock(RenderGate& gate, std::uint32_t token, int frames, HeadphoneMode mode) noexcept {
    const bool rendered = gate.renderWithPhones(token, frames, masterL_, masterR_, phonesL_, phonesR_);
    // Only the stream that holds the mixer feeds the ring: it has one writer at a time.
    if (rendered && mode == HeadphoneMode::ring)
        route_->ring().write(phonesL_, phonesR_, static_cast<std::size_t>(frames), monotonicSeconds());
    return rendered;
}

bool RouteRenderer::interleaved(RenderGate& gate, std::uint32_t token, int frames, float* out) noexcept {
    const HeadphoneMode mode = route_ ? route_->mode() : HeadphoneMode::none;
    // Without split or ring, the whole buffer goes to the gate in one call, with no block loop.
    if (mode == HeadphoneMode::none || mode == HeadphoneMode::cuePorts) return gate.renderInterleaved(token, frames, out);
    bool rendered = false;
    // The scratch holds kBlock frames, so 2500 frames render as 1024, 1024 and 452.
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlock, frames - done);
        // renderBlock is called before the OR, so every block renders even after one has
        // succeeded.
        rendered = renderBlock(gate, token, n, mode) || rendered;
        float* o = out + 2 * done;
        for (int i = 0; i < n; ++i) {
            if (mode == HeadphoneMode::split) {
                // Each side is folded to mono: a master pair of 0.4 and 0.2 plays 0.3 on the left.
                o[2 * i] = 0.5f * (masterL_[i] + masterR_[i]);
                o[2 * i + 1] = 0.5f * (phonesL_[i] + phonesR_[i]);
            } else {
                o[2 * i] = masterL_[i];
                o[2 * i + 1] = masterR_[i];
            }
        }
        done += n;
    }
    return rendered;
}

bool RouteRenderer::planar(RenderGate& gate, std::uint32_t token, int frames, float* left, float* right,
                           float* cueLeft, float* cueRight) noexcept {
    const HeadphoneMode mode = route_ ? route_->mode() : HeadphoneMode::none;
    const bool ports = cueLeft && cueRight;
    // The gate writes the headphone mix straight into the ports, bypassing the scratch.
    if (mode == HeadphoneMode::cuePorts && ports) return gate.renderWithPhones(token, frames, left, right, cueLeft, cueRight);
    if (ports) {
        // In other modes the headphone ports play silence rather than whatever their buffers held.
        std::memset(cueLeft, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(cueRight, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    // None, or cuePorts on a stream without ports: only the master is rendered.
    if (mode != HeadphoneMode::split && mode != HeadphoneMode::ring) return gate.render(token, frames, left, right);
    bool rendered = false;
    for (int done = 0; done < frames;) {
        const int n = std::min(kBlock, frames - done);
        rendered = renderBlock(gate, token, n, mode) || rendered;
        for (int i = 0; i < n; ++i) {
            if (mode == HeadphoneMode::split) {
                left[done + i] = 0.5f * (masterL_[i] + masterR_[i]);
                right[done + i] = 0.5f * (phonesL_[i] + phonesR_[i]);
            } else {
                left[done + i] = masterL_[i];
                right[done + i] = masterR_[i];
            }
        }
        done += n;
    }
    return rendered;
}

} // namespace padloom
