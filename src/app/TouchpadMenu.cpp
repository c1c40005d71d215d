#include "app/TouchpadMenu.h"

#include "input/TouchpadChoice.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace padloom {

TouchpadMenu::TouchpadMenu(QMainWindow& window, EvdevTouchpad& touchpad,
                           SettingsStore& settings, PadModeController& controller,
                           std::function<bool()> padModeOn, std::function<bool()> hapticsOn)
    : menu_(window.menuBar()->addMenu(QString::fromUtf8(kTitle))), touchpad_(touchpad),
      settings_(settings), controller_(controller), padModeOn_(std::move(padModeOn)),
      hapticsOn_(std::move(hapticsOn)) {
    // The list is read when the menu opens, so it is current even between hot-plug events.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] { refresh(); });
    refresh();
}

std::string TouchpadMenu::hapticsLine(PadHaptics held, bool nextHaptic, bool hapticsOn) {
    if (held != PadHaptics::unknown) return hapticsStatus(held, hapticsOn);
    return hapticsStatus(nextHaptic ? PadHaptics::ready : PadHaptics::none, hapticsOn);
}

void TouchpadMenu::refresh() {
    const auto candidates = touchpad_.candidates();
    menu_->menuAction()->setVisible(!candidates.empty());
    menu_->clear();
    if (candidates.empty()) return;
    const PadHaptics held = touchpad_.fd() >= 0 ? touchpad_.haptics() : PadHaptics::unknown;
    // The candidates come in the order they are tried: the first is the one taken next.
    QAction* status = menu_->addAction(QString::fromStdString(
        hapticsLine(held, candidates.front().haptic, hapticsOn_())));
    status->setEnabled(false);
    if (!TouchpadChoice::worthOffering(touchpad_)) return;
    menu_->addSeparator();
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    const auto add = [&](const QString& text, const std::string& name) {
        QAction* item = menu_->addAction(text);
        item->setCheckable(true);
        item->setChecked(touchpad_.preferred() == name);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu_, [this, name] {
            TouchpadChoice::choose(name, settings_, touchpad_, controller_, padModeOn_());
        });
    };
    add(QString::fromUtf8(kAutomatic), "");
    menu_->addSeparator();
    for (const auto& c : candidates)
        add(QString::fromStdString(c.name), c.name);
}

} // namespace padloom
