#include "app/BrowserMenu.h"

#include <QInputDialog>
#include <QMenu>

namespace padloom {

BrowserMenu::BrowserMenu(BrowserController& browser, QWidget& parent)
    : browser_(browser), parent_(parent) {
    browser_.setMenu([this](Point p, std::optional<int> source, bool onRow) { show(p, source, onRow); });
}

std::string BrowserMenu::askName(const QString& title, const QString& start) const {
    bool ok = false;
    const QString name =
        QInputDialog::getText(&parent_, title, QStringLiteral("Name:"), QLineEdit::Normal, start, &ok);
    return ok ? name.trimmed().toStdString() : std::string();
}

void BrowserMenu::show(Point p, std::optional<int> source, bool onRow) {
    const BrowserState& s = browser_.state();
    QMenu menu(&parent_);
    menu.setObjectName(QStringLiteral("browserMenu"));
    if (onRow) {
        QMenu* add = menu.addMenu(QStringLiteral("Add to crate"));
        for (const BrowserSource& src : s.sources) {
            if (src.kind != BrowserSource::Kind::crate) continue;
            const std::int64_t crate = src.crate;
            QObject::connect(add->addAction(QString::fromStdString(src.name)), &QAction::triggered,
                             [this, crate] { browser_.addSelectedToCrate(crate); });
        }
        QObject::connect(add->addAction(QStringLiteral("New crate…")), &QAction::triggered, [this] {
            browser_.createCrate(askName(QStringLiteral("New crate"), {}), true);
        });
        if (s.sources[static_cast<std::size_t>(s.source)].kind == BrowserSource::Kind::crate) {
            QObject::connect(menu.addAction(QStringLiteral("Remove from this crate")), &QAction::triggered,
                             [this] { browser_.removeSelectedFromCrate(); });
        }
        QObject::connect(menu.addAction(QStringLiteral("Load on deck 1")), &QAction::triggered,
                         [this] { browser_.load(0, false); });
        QObject::connect(menu.addAction(QStringLiteral("Load on deck 2")), &QAction::triggered,
                         [this] { browser_.load(1, false); });
    } else {
        QObject::connect(menu.addAction(QStringLiteral("New crate…")), &QAction::triggered, [this] {
            browser_.createCrate(askName(QStringLiteral("New crate"), {}), false);
        });
        if (source && s.sources[static_cast<std::size_t>(*source)].kind == BrowserSource::Kind::crate) {
            const BrowserSource src = s.sources[static_cast<std::size_t>(*source)];
            QObject::connect(menu.addAction(QStringLiteral("Rename crate…")), &QAction::triggered, [this, src] {
                browser_.renameCrate(src.crate, askName(QStringLiteral("Rename crate"),
                                                        QString::fromStdString(src.name)));
            });
            QObject::connect(menu.addAction(QStringLiteral("Delete crate")), &QAction::triggered,
                             [this, src] { browser_.deleteCrate(src.crate); });
        }
    }
    // The point is in surface points; the menu opens at the pointer.
    (void)p;
    menu.exec(QCursor::pos());
}

} // namespace padloom
