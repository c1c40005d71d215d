// The input view: the keyboard, by physical key position.
#include "app/InputView.h"
#include "app/KeyMap.h"

#include <QKeyEvent>

namespace padloom {

void InputView::keyPressEvent(QKeyEvent* event) {
    // Unused keys go on to the window (menus, shortcuts).
    event->setAccepted(keyDown(event));
}

bool InputView::keyDown(QKeyEvent* event) {
    using namespace KeyMap;
    AppModel& m = *model_;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (event->key() == Qt::Key_Shift) {
        view_->shiftHeld = true;
        return true;
    }
    view_->shiftHeld = mods.testFlag(Qt::ShiftModifier);
    if (browserKey(event)) return true;
    const std::optional<std::uint16_t> code = fromScanCode(event->nativeScanCode());
    if (!code) return false;
    const bool repeat = event->isAutoRepeat();

    // Stepped keys and the key sheet come before the repeat check: holding a step key ramps.
    if (steppedKey(*code)) return true;
    if (view_->showKeys) {
        if (*code == Key::slash || *code == Key::escape) {
            view_->showKeys = false;
            return true;
        }
    } else if (*code == Key::slash) {
        if (!repeat) view_->showKeys = true;
        return true;
    } else if (*code == Key::escape) {
        setPadMode(false);
        return true;
    }
    if (repeat) return true;

    if (*code == Key::y) {
        if (m.teach()) {
            m.cancelTeach();
        } else {
            m.startTeach();
        }
        return true;
    }
    if (Teach* teach = m.teach()) {
        if (*code == Key::deleteKey) {
            teach->redo();
            return true;
        }
        if (*code == Key::returnKey) {
            m.finishTeach();
            return true;
        }
    }
    if (const auto hot = hotCueKey(*code)) {
        // With shift the hot cue key deletes its cue.
        if (view_->shiftHeld)
            m.clearHotCue(hot->deck, hot->slot);
        else
            m.hotCueDown(hot->deck, hot->slot);
        return true;
    }
    // With shift the loop keys keep the engaged loop with the track, or bring the saved one back.
    if (view_->shiftHeld && (*code == Key::q || *code == Key::i)) {
        const int d = *code == Key::i ? 1 : 0;
        if (m.deck(d).loopOn)
            m.saveLoop(d);
        else
            m.recallLoop(d);
        return true;
    }
    if (const std::optional<ControlID> button = buttonKey(*code)) {
        m.buttonDown(*button);
        return true;
    }
    if (mixerKey(*code)) return true;

    const double jumpBeats = view_->shiftHeld ? 1 : 4;
    switch (*code) {
    case Key::w:
        m.extra(Extra::halveLoop, 0, 4);
        return true;
    case Key::o:
        m.extra(Extra::halveLoop, 1, 4);
        return true;
    case Key::e:
        m.extra(Extra::doubleLoop, 0, 4);
        return true;
    case Key::p:
        m.extra(Extra::doubleLoop, 1, 4);
        return true;
    case Key::z:
        m.extra(Extra::jumpBack, 0, jumpBeats);
        return true;
    case Key::n:
        m.extra(Extra::jumpBack, 1, jumpBeats);
        return true;
    case Key::x:
        m.extra(Extra::jumpForward, 0, jumpBeats);
        return true;
    case Key::m:
        m.extra(Extra::jumpForward, 1, jumpBeats);
        return true;
    case Key::leftBracket:
        m.extra(Extra::keylock, 0, 0);
        return true;
    case Key::rightBracket:
        m.extra(Extra::keylock, 1, 0);
        return true;
    case Key::f:
        m.cycleTempoRange(0);
        return true;
    case Key::h:
        m.cycleTempoRange(1);
        return true;
    case Key::r:
        loadFromKey(0);
        return true;
    case Key::u:
        loadFromKey(1);
        return true;
    case Key::t:
        setPadMode(!m.padMode());
        return true;
    case Key::c:
        m.setControllerMode(!m.controllerMode());
        return true;
    case Key::g:
        m.setQuantize(!m.quantize());
        return true;
    case Key::v:
        m.setHapticsOn(!m.hapticsOn());
        return true;
    case Key::b:
        if (m.toggleRecording) m.toggleRecording();
        return true;
    case Key::one:
    case Key::two: {
        m.extra(Extra::headphoneCue, code == Key::two ? 1 : 0, 0);
        return true;
    }
    default:
        return false;
    }
}

bool InputView::steppedKey(std::uint16_t code) {
    using namespace KeyMap;
    AppModel& m = *model_;
    const double tempoStep = view_->shiftHeld ? kTempoCoarseStep : kTempoFineStep;
    switch (code) {
    case Key::equal:
    case Key::minus:
        // With shift the volume keys set the headphone level instead of the room's.
        if (view_->shiftHeld) {
            const double step = code == Key::equal ? kHeadphoneStep : -kHeadphoneStep;
            m.setHeadphoneLevel(static_cast<float>(m.headphoneLevel() + step));
            return true;
        }
        m.setMasterVolume(m.masterVolume() + (code == Key::equal ? kVolumeStep : -kVolumeStep));
        return true;
    case Key::three:
    case Key::four:
        m.stepTempo(0, code == Key::four ? tempoStep : -tempoStep);
        return true;
    case Key::seven:
    case Key::eight:
        m.stepTempo(1, code == Key::eight ? tempoStep : -tempoStep);
        return true;
    case Key::one:
    case Key::two: {
        // With shift the cue keys turn the headphone blend: 1 towards the cue, 2 the master.
        if (!view_->shiftHeld) return false;
        const double step = code == Key::two ? kHeadphoneStep : -kHeadphoneStep;
        m.setHeadphoneMix(static_cast<float>(m.headphoneMix() + step));
        return true;
    }
    case Key::five:
    case Key::six:
    case Key::nine:
    case Key::zero: {
        // With shift the nudge keys move the beat grid instead of the deck, a step a press.
        if (!view_->shiftHeld) return false;
        const bool later = code == Key::six || code == Key::zero;
        m.nudgeBeatGrid(code == Key::nine || code == Key::zero ? 1 : 0,
                        later ? AppModel::kGridNudgeBeats : -AppModel::kGridNudgeBeats);
        return true;
    }
    case Key::grave:
    case Key::backslash: {
        // With shift the fader goes all the way: a cut to one deck.
        const double step = view_->shiftHeld ? 1.0 : kCrossfaderStep;
        m.stepCrossfader(code == Key::backslash ? step : -step);
        return true;
    }
    default:
        return false;
    }
}

bool InputView::mixerKey(std::uint16_t code) {
    using namespace KeyMap;
    AppModel& m = *model_;
    switch (code) {
    case Key::semicolon:
    case Key::quote:
        m.toggleKill(ControlID::eqHigh(code == Key::quote ? 1 : 0));
        return true;
    case Key::comma:
    case Key::period: {
        const int d = code == Key::period ? 1 : 0;
        m.toggleKill(view_->shiftHeld ? ControlID::eqMid(d) : ControlID::eqLow(d));
        return true;
    }
    case Key::five:
    case Key::six:
        m.holdNudge(0, code == Key::six ? 1 : -1);
        return true;
    case Key::nine:
    case Key::zero:
        m.holdNudge(1, code == Key::zero ? 1 : -1);
        return true;
    default:
        return false;
    }
}

void InputView::focusOutEvent(QFocusEvent* event) {
    // A nudge key released while another window had the keyboard never reports its release.
    for (int d = 0; d < 2; ++d)
        model_->holdNudge(d, 0);
    browserKeys_.clear(); // nor any key the browser took
    QWidget::focusOutEvent(event);
}

void InputView::keyReleaseEvent(QKeyEvent* event) {
    if (browserKeyUp(event)) return;
    AppModel& m = *model_;
    if (event->key() == Qt::Key_Shift) {
        view_->shiftHeld = false;
        return;
    }
    // X11 repeats a held key as release-press pairs; only the last release lets go.
    if (event->isAutoRepeat()) return;
    if (const auto code = KeyMap::fromScanCode(event->nativeScanCode())) {
        if (const auto hot = KeyMap::hotCueKey(*code)) {
            m.hotCueUp(hot->deck, hot->slot);
            return;
        }
        if (const std::optional<ControlID> button = KeyMap::buttonKey(*code)) {
            m.buttonUp(*button);
            return;
        }
        using KeyMap::Key::five, KeyMap::Key::six, KeyMap::Key::nine, KeyMap::Key::zero;
        if (*code == five || *code == six || *code == nine || *code == zero) {
            const int d = *code == nine || *code == zero ? 1 : 0;
            // Only the key that holds the nudge lets it go.
            const int direction = *code == six || *code == zero ? 1 : -1;
            if (m.heldNudge(d) == direction) m.holdNudge(d, 0);
            return;
        }
    }
    event->ignore();
}

void InputView::loadFromKey(int deck) {
    AppModel& m = *model_;
    if (m.controllerMode()) {
        m.extra(Extra::loadTrack, deck, 4);
        return;
    }
    if (!m.mayLoadOnto(deck, view_->shiftHeld)) return;
    const bool wasPadMode = m.padMode();
    setPadMode(false);
    openFile(deck, [weak = std::weak_ptr<InputView*>(self_), wasPadMode] {
        if (!wasPadMode) return;
        if (auto self = weak.lock()) (*self)->setPadMode(true);
    });
}

} // namespace padloom
