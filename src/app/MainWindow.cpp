#include "app/MainWindow.h"

#include "app/AboutPadloom.h"
#include "app/MessageBoxAlerts.h"
#include "app/RecentTracks.h"
#include "app/RecordingController.h"
#include "app/WindowFit.h"
#include "midi/DJSetup.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QUrl>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace padloom {

MainWindow::MainWindow(std::shared_ptr<AppModel> model)
    : model_(std::move(model)), view_(std::make_shared<ViewState>()),
      root_(new RootView(model_, view_, false, this)) {
    setWindowTitle(QStringLiteral("Padloom"));
    setObjectName(QStringLiteral("main"));
    setCentralWidget(root_);
    buildMenus();
    placeOnScreen();
    root_->input().setFocus();
    // A run ended by a signal closes no window: the place is kept on the way out as well.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { rememberPlace(); });
}

void MainWindow::placeOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry()
                              : QRect(QPoint(), QSize(kDefaultWidth, kDefaultHeight) + kFrameAllowance);
    const QSize available = area.size();
    const WindowFit::Fit fit = WindowFit::fit(available, kFrameAllowance,
                                              {kDefaultWidth, kDefaultHeight},
                                              {kMinimumWidth, kMinimumHeight});
    setMinimumSize(fit.minimum);
    resize(fit.size);
    // Centred in the free area: a window manager's own placement may push a window that
    // just fits partly off the bottom of the screen.
    const QSize spare = available - fit.size - kFrameAllowance;
    move(area.topLeft() + QPoint(std::max(spare.width(), 0) / 2, std::max(spare.height(), 0) / 2));
    leastContent();
    const QByteArray saved = QSettings().value(QLatin1String(kPlaceKey)).toByteArray();
    // Qt brings a remembered place back inside the screen; a size from a larger screen is
    // fitted again.
    if (!saved.isEmpty() && restoreGeometry(saved)) resize(size().boundedTo(available - kFrameAllowance));
}

void MainWindow::rememberPlace() {
    QSettings().setValue(QLatin1String(kPlaceKey), saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    rememberPlace();
    QMainWindow::closeEvent(event);
}

void MainWindow::leastContent() {
    // The surface is drawn unscaled down to the window's least size, menu bar not counted;
    // the bar's height is fixed once the window is shown.
    QMenuBar* bar = menuBar();
    const int barHeight = bar->minimumHeight() > 0 ? bar->minimumHeight() : bar->sizeHint().height();
    root_->setLeastSize(QSizeF(kMinimumWidth, kMinimumHeight - barHeight));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    alignMenuBar();
    QWindow* handle = windowHandle();
    if (handle && !watchingScreen_) {
        watchingScreen_ = true;
        QObject::connect(handle, &QWindow::screenChanged, this, [this] { alignMenuBar(); });
    }
}

void MainWindow::alignMenuBar() {
    // The surface below the menu bar starts on a whole device pixel, so it is drawn exactly
    // as offscreen at any scale: at 1.5 a 19-point bar would leave it half a pixel down.
    QMenuBar* bar = menuBar();
    const double ratio = devicePixelRatioF();
    bar->setMinimumHeight(0);
    bar->setMaximumHeight(QWIDGETSIZE_MAX);
    int height = bar->sizeHint().height();
    for (int k = 0; k < 4; ++k) {
        const double pixels = height * ratio;
        if (std::abs(pixels - std::round(pixels)) < 1e-6) break;
        ++height;
    }
    bar->setFixedHeight(height);
    leastContent();
}

void MainWindow::setRecentTracks(RecentTracks* recent) {
    recent_ = recent;
    root_->input().setRecentTracks(recent);
}

void MainWindow::fillRecentMenu(QMenu* menu) {
    // The list is built afresh each time it opens; the last one's submenus go with it.
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) sub->deleteLater();
    }
    menu->clear();
    const std::vector<std::string> tracks = recent_ ? recent_->tracks() : std::vector<std::string>{};
    if (tracks.empty()) {
        menu->addAction(QStringLiteral("No Recent Tracks"))->setEnabled(false);
        return;
    }
    for (const std::string& track : tracks) {
        const QString path = QString::fromStdString(track);
        QMenu* choice = menu->addMenu(QFileInfo(path).fileName());
        choice->setToolTip(path);
        for (int deck = 0; deck < 2; ++deck) {
            QAction* item = choice->addAction(QStringLiteral("On Deck %1").arg(deck + 1));
            QObject::connect(item, &QAction::triggered, this, [this, track, deck] {
                if (!model_->mayLoadOnto(deck, false)) return;
                if (recent_) recent_->add(track);
                model_->load(track, deck);
            });
        }
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Clear Menu")), &QAction::triggered, this,
                     [this] {
                         if (recent_) recent_->clear();
                     });
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    fileMenu_ = file;
    // No shortcuts here: every plain key belongs to the controller (R and U open tracks).
    for (int deck = 0; deck < 2; ++deck) {
        QAction* open = file->addAction(QStringLiteral("Open Track on Deck %1…").arg(deck + 1));
        QObject::connect(open, &QAction::triggered, this, [this, deck] { root_->input().openFile(deck); });
    }
    QMenu* recent = file->addMenu(QStringLiteral("Open Recent"));
    recent->setObjectName(QStringLiteral("openRecent"));
    QObject::connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(recent); });
    file->addSeparator();
    // DJ programs refuse a track dropped on a playing deck; this lets it through for good.
    QAction* onto = file->addAction(QStringLiteral("Allow Loading onto a Playing Deck"));
    onto->setCheckable(true);
    onto->setChecked(model_->loadOntoPlaying());
    QObject::connect(onto, &QAction::toggled, this,
                     [this](bool on) { model_->setLoadOntoPlaying(on); });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit_ = quit;
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, this, [this] { close(); });

    QMenu* dj = menuBar()->addMenu(QString::fromUtf8(
        DJSetup::kMenuTitle.data(), static_cast<qsizetype>(DJSetup::kMenuTitle.size())));
    for (const DJSetup::Target& target : DJSetup::menuTargets()) {
        if (!target.runsHere) {
            // No Linux version: its files are saved where the user can take them from.
            QMenu* program = dj->addMenu(QString::fromStdString(DJSetup::menuItem(target)));
            QAction* save = program->addAction(QString::fromUtf8(
                DJSetup::kSaveItem.data(), static_cast<qsizetype>(DJSetup::kSaveItem.size())));
            QObject::connect(save, &QAction::triggered, this, [this, target] {
                const QString title = QStringLiteral("Save the %1 mapping file in")
                                          .arg(QString::fromStdString(target.name));
                const QString folder =
                    chooseFolder_ ? chooseFolder_(title)
                                  : QFileDialog::getExistingDirectory(this, title, QDir::homePath());
                if (folder.isEmpty()) return;
                MessageBoxAlerts alerts(this);
                DJSetup::saveTo(target, folder.toStdString(), alerts, DJSetup::environment());
            });
            continue;
        }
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
    QObject::connect(guides, &QAction::triggered, this, [this] {
        const auto folder = DJSetup::guidesFolder();
        // Whether a file window shows depends on the desktop; the alert says where the files
        // are either way.
        if (folder)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder->string())));
        MessageBoxAlerts alerts(this);
        DJSetup::showGuides(folder, alerts);
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* keys = help->addAction(QStringLiteral("Keys"));
    QObject::connect(keys, &QAction::triggered, this, [this] {
        view_->showKeys = true;
        root_->input().setFocus();
    });
    QAction* guide = help->addAction(QStringLiteral("Padloom Help"));
    QObject::connect(guide, &QAction::triggered, this, [this] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Padloom Help"), AboutPadloom::helpText(),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("help"));
        box.setTextFormat(Qt::RichText);
        box.exec();
    });
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("About Padloom"));
    QObject::connect(about, &QAction::triggered, this, [this] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Padloom"),
                        AboutPadloom::aboutText(audioApi_ ? audioApi_() : std::string()),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("about"));
        box.setTextFormat(Qt::RichText);
        box.exec();
    });
}

} // namespace padloom

namespace padloom {

void MainWindow::addRecordingMenu(RecordingController& recording) {
    // B records from the window; the menu names the key without taking it as a shortcut.
    QAction* record = new QAction(QStringLiteral("Record the Mix\tB"), fileMenu_);
    fileMenu_->insertAction(quit_, record);
    QObject::connect(record, &QAction::triggered, this, [this] {
        if (model_->toggleRecording) model_->toggleRecording();
    });
    QObject::connect(fileMenu_, &QMenu::aboutToShow, this, [this, record] {
        record->setText(model_->recording().on ? QStringLiteral("Stop Recording\tB")
                                             : QStringLiteral("Record the Mix\tB"));
    });
    QMenu* formats = new QMenu(QStringLiteral("Recording Format"), fileMenu_);
    auto* group = new QActionGroup(formats);
    for (const RecordingFormat& format : RecordingController::formats()) {
        QAction* item = formats->addAction(QString::fromStdString(format.label()));
        item->setCheckable(true);
        item->setChecked(format == recording.format());
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, this, [&recording, format] { recording.setFormat(format); });
    }
    fileMenu_->insertMenu(quit_, formats);
    fileMenu_->insertSeparator(quit_);
}

} // namespace padloom
