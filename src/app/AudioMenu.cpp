#include "app/AudioMenu.h"

#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace padloom {

AudioMenu::AudioMenu(QMainWindow& window, std::shared_ptr<AppModel> model, AudioEngine& engine)
    : menu_(window.menuBar()->addMenu(QString::fromUtf8(kTitle))), model_(std::move(model)), engine_(engine) {
    // Read when the menu opens: the outputs are the server's at that moment.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] { refresh(); });
    refresh();
}

std::string AudioMenu::statusLine(const HeadphoneTarget& chosen, const HeadphoneTarget& playing,
                                  const std::string& problem) {
    if (!problem.empty()) return "Headphones: " + problem;
    if (chosen.kind == HeadphoneTarget::Kind::none) return "Headphones play nowhere";
    if (playing.kind == HeadphoneTarget::Kind::none) return "Headphones: waiting for the output";
    if (playing.kind == HeadphoneTarget::Kind::split) return "Headphones play on the right channel";
    return "Headphones play on " + playing.output;
}

void AudioMenu::refresh() {
    menu_->clear();
    const HeadphoneTarget chosen = engine_.headphones();
    QAction* status =
        menu_->addAction(QString::fromStdString(statusLine(chosen, engine_.headphonesPlaying(), engine_.headphoneProblem())));
    status->setEnabled(false);
    menu_->addSeparator();
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    const auto add = [&](const QString& text, const HeadphoneTarget& target) {
        QAction* item = menu_->addAction(text);
        item->setCheckable(true);
        item->setChecked(chosen == target);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu_,
                         [this, target] { model_->setHeadphoneTarget(target.text(), true); });
    };
    add(QString::fromUtf8(kNone), {});
    add(QString::fromUtf8(kSplit), {HeadphoneTarget::Kind::split, {}});
    menu_->addSeparator();
    bool chosenListed = chosen.kind != HeadphoneTarget::Kind::output;
    for (const OutputDevice& output : engine_.outputs()) {
        chosenListed = chosenListed || output.name == chosen.output;
        add(QString::fromStdString("Headphones on " + output.description), {HeadphoneTarget::Kind::output, output.name});
    }
    if (!chosenListed) add(QString::fromStdString("Headphones on " + chosen.output + kMissing), chosen);
}

} // namespace padloom
