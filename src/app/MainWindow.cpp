#include "app/MainWindow.h"

#include "app/MessageBoxAlerts.h"
#include "midi/DJSetup.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace padloom {

MainWindow::MainWindow(std::shared_ptr<AppModel> model)
    : model_(std::move(model)), root_(new RootView(model_, false, this)) {
    setWindowTitle(QStringLiteral("Padloom"));
    setObjectName(QStringLiteral("main"));
    setCentralWidget(root_);
    buildMenus();
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDefaultWidth, kDefaultHeight);
    root_->input().setFocus();
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, this, [this] { close(); });

    QMenu* dj = menuBar()->addMenu(QString::fromUtf8(
        DJSetup::kMenuTitle.data(), static_cast<qsizetype>(DJSetup::kMenuTitle.size())));
    for (const DJSetup::Target& target : DJSetup::menuTargets()) {
        QAction* item = dj->addAction(QString::fromStdString(DJSetup::menuItem(target)));
        // VirtualDJ's folder depends on which one exists when the item is chosen.
        const bool rebuild = target.name == DJSetup::virtualDJ().name;
        QObject::connect(item, &QAction::triggered, this, [this, target, rebuild] {
            MessageBoxAlerts alerts(this);
            DJSetup::install(rebuild ? DJSetup::virtualDJ() : target, alerts);
        });
    }
    dj->addSeparator();
    QAction* guides = dj->addAction(QString::fromUtf8(
        DJSetup::kGuidesItem.data(), static_cast<qsizetype>(DJSetup::kGuidesItem.size())));
    QObject::connect(guides, &QAction::triggered, this, [] {
        if (const auto folder = DJSetup::guidesFolder()) {
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(QString::fromStdString(folder->string())));
        }
    });
}

} // namespace padloom
