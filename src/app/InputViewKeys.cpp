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
        m.shiftHeld = true;
        return true;
    }
    m.shiftHeld = mods.testFlag(Qt::ShiftModifier);
    const std::optional<std::uint16_t> code = fromScanCode(event->nativeScanCode());
    if (!code) return false;
    const bool repeat = event->isAutoRepeat();

    // Volume and the key sheet come before the repeat check: holding a volume key ramps.
    if (*code == Key::equal || *code == Key::minus) {
        const double step = *code == Key::equal ? kVolumeStep : -kVolumeStep;
        m.setMasterVolume(m.masterVolume() + step);
        return true;
    }
    if (m.showKeys) {
        if (*code == Key::slash || *code == Key::escape) {
            m.showKeys = false;
            return true;
        }
    } else if (*code == Key::slash) {
        if (!repeat) m.showKeys = true;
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
    if (const std::optional<ControlID> button = buttonKey(*code)) {
        m.buttonDown(*button);
        return true;
    }

    const double jumpBeats = m.shiftHeld ? 1 : 4;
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
        m.quantize = !m.quantize;
        return true;
    case Key::v:
        m.hapticsOn = !m.hapticsOn;
        return true;
    case Key::b:
        if (m.toggleRecording) m.toggleRecording();
        return true;
    default:
        return false;
    }
}

void InputView::keyReleaseEvent(QKeyEvent* event) {
    AppModel& m = *model_;
    if (event->key() == Qt::Key_Shift) {
        m.shiftHeld = false;
        return;
    }
    // X11 repeats a held key as release-press pairs; only the last release lets go.
    if (event->isAutoRepeat()) return;
    if (const auto code = KeyMap::fromScanCode(event->nativeScanCode())) {
        if (const std::optional<ControlID> button = KeyMap::buttonKey(*code)) {
            m.buttonUp(*button);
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
    const bool wasPadMode = m.padMode();
    setPadMode(false);
    openFile(deck, [weak = std::weak_ptr<InputView*>(self_), wasPadMode] {
        if (!wasPadMode) return;
        if (auto self = weak.lock()) (*self)->setPadMode(true);
    });
}

} // namespace padloom
