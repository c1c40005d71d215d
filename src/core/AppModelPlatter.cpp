// The platter: scratching, nudging and, in controller mode, relative jog messages.
#include "core/AppModel.h"
#include "core/ControllerMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace padloom {
namespace {

constexpr double kMinMeasurableDt = 0.0005; // shorter intervals keep the last velocity
constexpr double kMaxHandSpeed = 40;        // seconds of audio per second
constexpr double kVelocitySmoothing = 0.7;  // weight of the new measurement
constexpr double kMaxBend = 0.3;
constexpr double kSnapDelay = 0.06; // a following deck re-aligns this long after release
constexpr int kMaxTicksPerMessage = 63;

} // namespace

void AppModel::scratchBegin(int d) {
    Deck& D = deck(d);
    if (D.scratching) return;
    if (controllerMode_) {
        D.scratching = true;
        sendNote(true, d, ControllerMap::kPlatterTouchNote);
        return;
    }
    if (!D.track) return;
    D.scratching = true;
    D.velocity = 0;
    D.shared.scratchVel.store(0.0, kRelaxed);
    D.shared.scratching.store(true, kRelaxed);
    D.shared.scratchSeq.fetch_add(1, kRelease);
}

void AppModel::scratchMove(int d, double seconds, double dt) {
    Deck& D = deck(d);
    if (!D.scratching || !std::isfinite(seconds)) return;
    if (controllerMode_) {
        sendJog(d, seconds / kPlatterSecondsPerTurn, ControllerMap::kScratchJogCC);
        return;
    }
    DeckShared& S = D.shared;
    S.scratchAccum.store(S.scratchAccum.load(kRelaxed) + seconds, kRelaxed);
    double v = D.velocity;
    if (dt > kMinMeasurableDt) {
        v = std::clamp(seconds / dt, -kMaxHandSpeed, kMaxHandSpeed) * kVelocitySmoothing +
            D.velocity * (1 - kVelocitySmoothing);
        D.velocity = v;
    }
    S.scratchVel.store(v, kRelaxed);
    S.scratchSeq.fetch_add(1, kRelease);
}

void AppModel::scratchEnd(int d) {
    Deck& D = deck(d);
    if (!D.scratching) return;
    D.scratching = false;
    // A hold that began locally may end after controller mode switched on; the audio thread
    // must let go of the platter either way, or the deck would stay held for good.
    D.shared.scratching.store(false, kRelaxed);
    if (controllerMode_) {
        sendNote(false, d, ControllerMap::kPlatterTouchNote);
        return;
    }
    if (isFollowing(d)) D.snapAfter = time + kSnapDelay;
}

void AppModel::bend(int d, double angle, double dt) {
    if (!std::isfinite(angle)) return;
    if (controllerMode_) {
        sendJog(d, angle / (2 * std::numbers::pi), ControllerMap::kBendJogCC);
        return;
    }
    if (!(dt > kMinMeasurableDt)) return;
    Deck& D = deck(d);
    const double x = (angle / dt) / kNormalPlatterSpeed * kBendPerPlatterSpeed;
    DeckShared& S = D.shared;
    S.bend.store(std::clamp(x, -kMaxBend, kMaxBend) * 0.5 + S.bend.load(kRelaxed) * 0.5, kRelaxed);
    D.bending = true;
    D.lastBendTime = time;
}

void AppModel::sendJog(int d, double turns, std::uint8_t number) {
    Deck& D = deck(d);
    D.controllerAngle += turns * 2 * std::numbers::pi;
    const double c = turns * kJogTicksPerTurn + D.tickRemainder;
    // A runaway value (a huge drag) must not turn into millions of messages; a message
    // carries at most 63 ticks, so the total is bounded by a few platter turns' worth.
    const double limited = std::clamp(c, -1e6, 1e6);
    auto n = static_cast<long long>(std::trunc(limited));
    D.tickRemainder = limited - static_cast<double>(n);
    while (n != 0) {
        const long long step = std::clamp<long long>(n, -kMaxTicksPerMessage, kMaxTicksPerMessage);
        midi_.send(static_cast<std::uint8_t>(ControllerMap::kControlChange | (d & 0x0F)), number,
                   static_cast<std::uint8_t>(64 + step));
        n -= step;
    }
}

} // namespace padloom
