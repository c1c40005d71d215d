// Cache keys of the static and text layers.
#include "render/LayerVersions.h"

#include "core/BrowserState.h"
#include "core/TouchRouter.h"

#include <cmath>
#include <functional>

namespace padloom {
namespace {

struct Hasher {
    std::size_t h = 0x9e3779b97f4a7c15ull;
    template <class T> Hasher& operator<<(const T& v) {
        h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return *this;
    }
};

long long rounded(double v) { return static_cast<long long>(std::round(v)); }
long long truncated(double v) { return static_cast<long long>(v); }

// A time as its read-out shows it, in tenths: whole seconds, then the tenth truncated from the
// fraction. Truncating seconds × 10 instead differs where the product rounds up (21.4 × 10 is
// 214 while 21.4 − 21 is 0.3999…), and the read-out would keep its old text.
long long shownTenths(double seconds) {
    const double v = seconds < 0 ? 0 : seconds;
    const auto s = static_cast<long long>(v);
    return s * 10 + static_cast<long long>((v - static_cast<double>(s)) * 10);
}

} // namespace

namespace LayerVersions {

std::size_t staticVersion(const AppModel& m) {
    Hasher h;
    h << staticVersionWithoutOverviews(m);
    for (int i = 0; i < 2; ++i)
        h << static_cast<const void*>(m.deck(i).wave.get());
    return h.h;
}

std::size_t staticVersionWithoutOverviews(const AppModel& m) {
    Hasher h;
    const Layout& L = m.layout();
    h << L.size.width << L.size.height << L.aspect << L.buttonsOnRight << L.systemTitleBar
      << L.compact << m.padMode() << m.controllerMode() << m.padFingerLimit().value_or(-1)
      << m.hotKeyLabel() << m.footerStatus()
      << (m.libraryProgress() ? rounded(*m.libraryProgress() * 1000) : -1);
    // The record button takes the footer's rate (narrow window) or the panel's hint (recording).
    h << m.recording().available << (L.compact && m.recording().on);
    const AudioOutput* audio = m.audio();
    const auto frames = audio ? audio->bufferFrames() : std::nullopt;
    h << frames.has_value() << frames.value_or(0);
    const auto latency = audio ? audio->latencySeconds() : std::nullopt;
    h << rounded(latency.value_or(-1) * 1e4); // tenths of a millisecond, as shown
    for (int i = 0; i < 2; ++i) {
        const Deck& D = m.deck(i);
        h << D.title << D.artist << D.loading << D.error.has_value() << D.error.value_or("") << D.errorReason << D.notice;
        h << (m.remoteShown(D.index) != nullptr);
    }
    h << m.answeringText();
    return h.h;
}

std::size_t textVersion(const AppModel& m, const ViewState& view) {
    Hasher h;
    h << staticVersion(m) << m.quantize() << rounded(m.masterVolume() * 100);
    const TouchRouter* router = m.existingRouter();
    for (int i = 0; i < 2; ++i) {
        const Deck& D = m.deck(i);
        const double duration = D.duration();
        const auto bpm = m.currentBPM(D.index);
        h << shownTenths(D.pos) << shownTenths(duration - D.pos)
          << (bpm ? rounded(*bpm * 10) : -10LL) << rounded((D.tempo - 1) * 10000)
          << rounded(D.rate * 100) << D.tempoRange << D.playing << D.cuePreview << D.scratching
          << D.bending << (std::abs(D.pos - D.cuePos) < AppModel::kAtCueTolerance) << D.sync << D.keylock << D.loopOn << D.loopBeats
          << (router && router->isActive(ControlID::cue(D.index)))
          << m.heldButtons().count(ControlID::cue(D.index))
          << m.heldButtons().count(ControlID::sync(D.index));
        // In controller mode the tempo read-out shows the slider, which the deck does not follow.
        if (m.controllerMode()) h << rounded(m.controllerTempoPercent(D.index));
        if (const RemoteDeck* R = m.remoteShown(D.index)) {
            h << R->playing << R->cueLit << R->sync << R->loopOn << R->loaded << R->loopBeats
              << shownTenths(R->seconds()) << shownTenths(R->duration - R->seconds())
              << rounded(R->bpm * 10) << rounded(R->tempoOffset * 10000);
        }
        if (const auto b = D.bpm()) {
            const double beat = std::floor((D.pos - D.firstBeat()) / (60.0 / *b));
            const double inBar = beat - 4 * std::floor(beat / 4);
            h << truncated(inBar);
        }
    }
    const long touches = router ? static_cast<long>(router->touches().size()) : 0;
    h << (m.padMode() ? touches : -1L) << (m.teach() != nullptr) << view.showKeys
      << (m.controllerMode() && m.time - m.lastMIDITime < AppModel::kMIDILightTime);
    // The key sheet tells whether the pad clicks back and whether haptics are on.
    if (view.showKeys) h << static_cast<int>(m.padHaptics()) << m.hapticsOn();
    if (view.browser && view.browser->open) h << view.browser->version;
    return h.h;
}

} // namespace LayerVersions
} // namespace padloom
