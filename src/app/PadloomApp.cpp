#include "app/PadloomApp.h"

#include "app/AudioMenu.h"
#include "app/BrowserController.h"
#include "app/BrowserMenu.h"
#include "app/BrowserPadRouter.h"
#include "app/BrowserTrace.h"
#include "app/FrozenPose.h"
#include "app/Haptics.h"
#include "app/LaunchFiles.h"
#include "app/LibraryHost.h"
#include "app/LibraryMemory.h"
#include "app/LibraryMenu.h"
#include "app/MainWindow.h"
#include "app/OrderlyExit.h"
#include "app/OverlayController.h"
#include "app/PortalShortcut.h"
#include "app/QtExecutor.h"
#include "app/QtSettingsStore.h"
#include "app/RecentTracks.h"
#include "app/StandInTouchpad.h"
#include "app/RecordingController.h"
#include "app/StateTrace.h"
#include "app/TouchpadMenu.h"
#include "app/WindowPadHost.h"
#include "app/WindowPlatform.h"
#include "output/AudioEngine.h"
#include "input/EvdevTouchpad.h"
#include "input/InstanceChannel.h"
#include "input/PadModeController.h"
#include "input/ShutdownSignals.h"
#include "input/TouchPadRouter.h"
#include "input/TouchpadChoice.h"
#include "input/TouchpadWatch.h"
#include "input/UdevDirectory.h"
#include "input/X11Desktop.h"
#include "midi/RtMidiPort.h"
#include "tracks/TrackLoader.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPalette>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace padloom::PadloomApp {
namespace {

// The engine notices a lost server on its own poll, and must within a second; a poll only
// reads a few atomics while the stream plays.
constexpr int kAudioPollMillis = 100;
/// The program's desktop entry, by which Wayland desktops and the portal know it.
constexpr const char* kAppId = "io.github.padloom.Padloom";
/// How long a quit waits for track loads still reading; a read stuck in the kernel (a hung
/// network mount) never returns, and joining it would keep the program from ending.
constexpr auto kLoadsAtQuit = std::chrono::seconds(3);

void useDarkAppearance(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(30, 31, 34), base(20, 21, 24), text(232, 232, 235), dim(128, 128, 133);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(64, 110, 200));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, dim);
    dark.setColor(QPalette::Disabled, QPalette::Text, dim);
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    app.setPalette(dark);
}

// A second start hands its files to the Padloom already running for this user and brings
// that window to the front, instead of opening the audio output and MIDI port a second time.
// True when the running one took them.
bool handedOver(const std::vector<std::string>& files) {
    constexpr double kAnswerSeconds = 5;
    const auto path = InstanceChannel::socketPath(std::getenv("XDG_RUNTIME_DIR"));
    if (!path) return false;
    const auto result = InstanceChannel::send(*path, InstanceChannel::kShow, kAnswerSeconds);
    if (result == InstanceChannel::SendResult::notRunning) return false;
    if (result == InstanceChannel::SendResult::failed) {
        std::fprintf(stderr, "padloom: another Padloom seems to run but does not answer; "
                             "starting anyway\n");
        return false;
    }
    int handed = 0;
    for (std::size_t d = 0; d < files.size(); ++d) {
        if (files[d].find('\n') != std::string::npos) {
            std::fprintf(stderr, "padloom: a file name with a line break cannot be handed over: %s\n",
                         files[d].c_str());
            continue;
        }
        handed += InstanceChannel::send(*path, InstanceChannel::loadCommand(static_cast<int>(d), files[d]),
                                        kAnswerSeconds) == InstanceChannel::SendResult::delivered;
    }
    if (files.empty()) {
        std::fprintf(stderr, "padloom: Padloom is already running; its window is brought to the front\n");
    } else {
        std::fprintf(stderr, "padloom: Padloom is already running; it loads %d of the %zu files\n",
                     handed, files.size());
    }
    return true;
}

// The track library, and the model's hooks into it: loads take the analysis it kept and give
// it the ones they make, and a file's first play is noted. Its reports reach `model` once set.
std::unique_ptr<LibraryHost> openLibrary(Executor& executor, AppModel*& model, AppModel::Services& services) {
    LibraryHost::Options options;
    options.executor = &executor;
    options.onNotice = [&model](const std::string& text) {
        if (model) model->showNotice(text);
    };
    options.onStatus = [&model](const std::string& problem, const std::string& activity,
                                std::optional<double> progress) {
        if (model) model->setLibraryStatus(problem, activity, progress);
    };
    auto library = std::make_unique<LibraryHost>(std::move(options));
    LibraryHost* host = library.get();
    services.keptAnalysis = [host](const std::string& path) { return host->keptAnalysis(path); };
    services.analysisDone = [host](const std::string& path, const WaveformPtr& wave) {
        host->analysisDone(path, wave);
    };
    services.firstPlay = [host](const std::string& path, int deck) { host->firstPlay(path, deck); };
    return library;
}

// Without the X11 grab, the desktop's global-shortcuts portal where it has one; the interface
// names a hot key only once one is bound.
std::unique_ptr<PortalShortcut> bindPortalShortcut(OverlayController& overlay, AppModel& model) {
    if (overlay.hotKeyBound()) return nullptr;
    model.setHotKeyLabel({});
    if (!WindowPlatform::wayland()) return nullptr;
    auto shortcut = std::make_unique<PortalShortcut>(
        QDBusConnection::sessionBus(), QString::fromLatin1(kAppId),
        PortalShortcut::Shortcut{QStringLiteral("toggle-trackpad"), QStringLiteral("Take the trackpad"),
                                 QStringLiteral("CTRL+ALT+t")},
        [&overlay] { overlay.hotKeyPressed(); },
        [&model](const QString& trigger) { model.setHotKeyLabel(trigger.toStdString()); });
    shortcut->start();
    return shortcut;
}

// `padloom --toggle-trackpad` reaches the first running instance of the user, for a shortcut
// bound in the desktop's own settings; a second start hands its files over.
struct OtherStarts {
    std::unique_ptr<InstanceServer> server;
    std::unique_ptr<QSocketNotifier> watch;
};

OtherStarts listenForOtherStarts(OverlayController& overlay, MainWindow& window, AppModel& model) {
    OtherStarts starts;
    if (const auto path = InstanceChannel::socketPath(std::getenv("XDG_RUNTIME_DIR")))
        starts.server = InstanceServer::listen(*path);
    if (!starts.server) return starts;
    starts.watch = std::make_unique<QSocketNotifier>(starts.server->fd(), QSocketNotifier::Read);
    QObject::connect(starts.watch.get(), &QSocketNotifier::activated,
                     [&overlay, &window, &model, server = starts.server.get()] {
                         for (const std::string& command : server->take()) {
                             if (command == InstanceChannel::kToggleTrackpad) overlay.hotKeyPressed();
                             if (command == InstanceChannel::kShow) {
                                 window.showNormal();
                                 window.raise();
                                 window.activateWindow();
                             }
                             const auto load = InstanceChannel::parseLoad(command);
                             if (load && model.mayLoadOnto(load->first, false)) model.load(load->second, load->first);
                         }
                     });
    return starts;
}

// The Library menu (music folders, rescans, the whole-library analysis, the Mixxx import);
// the folders are scanned again when the window comes to the front, and an open browser
// shows what a scan found without being asked.
std::unique_ptr<LibraryMenu> addLibraryMenu(QApplication& app, MainWindow& window, LibraryHost& library,
                                            BrowserController& browser) {
    auto menu = std::make_unique<LibraryMenu>(window, library);
    library.setOnChanged([m = menu.get()] { m->refresh(); });
    library.setOnTracksChanged([&browser] { browser.refresh(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&library](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) library.focusGained();
    });
    return menu;
}

} // namespace

int run(int argc, char** argv) {
    WindowPlatform::preferNative();
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
    QApplication::setOrganizationName(QtSettingsStore::kOrganisation);
    QApplication::setApplicationName(QtSettingsStore::kApplication);
    // Desktops find the entry, and its icon, by this name (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.padloom.Padloom"));
    QApplication::setQuitOnLastWindowClosed(true);
    useDarkAppearance(app);

    // Files on the command line take decks 1 and 2; the demos fill only the decks left over.
    // QApplication has taken its own options out of argv by now.
    std::error_code cwdError;
    const auto launch =
        LaunchFiles::parse({argv + 1, argv + argc}, std::filesystem::current_path(cwdError));
    if (!FrozenPose::fromEnvironment() && handedOver(launch.files)) return 0;

    QtExecutor executor;
    QtSettingsStore settings;
    AppModel::Services services;
    auto engine = std::make_unique<AudioEngine>();
    AudioEngine* audio = engine.get();
    // A window held still for a test plays nothing: its decks stay where they are put.
    const std::optional<FrozenPose::Pose> pose = FrozenPose::fromEnvironment();
    if (!pose) services.audio = std::move(engine);
    auto midi = midi::RtMidiPort::create(&services.midiMissing);
    midi::RtMidiPort* midiPort = pose ? nullptr : midi.get(); // the model owns it
    services.midiPort = std::move(midi);
    services.settings = &settings;
    services.executor = &executor;
    services.loadFile = [](const std::string& path, const LoadProgress& progress) {
        return TrackLoader::load(path, progress);
    };
    // The track library, opened before the first load so that it serves that one too; a window
    // held still for a test leaves the user's library alone.
    AppModel* modelForLibrary = nullptr; // its reports arrive through the event loop, later
    std::unique_ptr<LibraryHost> library;
    if (!pose) library = openLibrary(executor, modelForLibrary, services);
    const std::shared_ptr<AppModel> model = AppModel::create(!pose, std::move(services));
    modelForLibrary = model.get();
    // Qt ends the process with exit() when the X server goes away, past every destructor
    // here: the audio stream and the MIDI port still close in order, as on a signal. Pad mode
    // is left to the kernel (the grab goes with the process), since giving the pointer back
    // needs the display.
    const OrderlyExit displayLost([audio, m = model.get()] {
        audio->shutdown();
        m->midi().close();
    });
    for (const std::string& extra : launch.ignored)
        std::fprintf(stderr, "padloom: two decks only; not loading %s\n", extra.c_str());
    std::array<bool, LaunchFiles::kDecks> demos{true, true};
    for (std::size_t d = 0; d < launch.files.size(); ++d) {
        model->load(launch.files[d], static_cast<int>(d));
        demos[d] = false;
    }
    model->loadDemos(false, demos);
    // `--headphones TARGET` sends the headphones there for this run, over the stored choice.
    if (launch.headphones) model->setHeadphoneTarget(*launch.headphones, false);

    // What each track remembers (cues, loops, the beat grid) is kept in the library; the
    // files already loading ask for theirs at once. The model lets go before the library goes.
    std::unique_ptr<LibraryMemory> trackMemory;
    if (library) trackMemory = std::make_unique<LibraryMemory>(library->service());
    model->setMemoryStore(trackMemory.get());
    struct ForgetMemory {
        AppModel& model;
        ~ForgetMemory() { model.setMemoryStore(nullptr); }
    } forgetMemory{*model};

    MainWindow window(model);
    RecentTracks recent(settings);
    window.setRecentTracks(&recent);
    window.setAudioApi([audio] { return audio->running() ? audio->apiName() : std::string(); });
    // The library browser over the lanes (Tab), drawn from the window's view state.
    BrowserController browser(*model, window.root().viewState(), library ? &library->service() : nullptr);
    window.root().input().setBrowser(&browser);
    const BrowserMenu browserMenu(browser, window.root().input());

    // Pad mode: one controller for the process (the touchpad grab and the pointer are per
    // process), serving whichever window is on screen.
    UdevDirectory udevDirectory;
    std::unique_ptr<PadDevice> device;
    EvdevTouchpad* touchpad = nullptr;
    if (std::getenv(StandInTouchpad::kVariable)) {
        device = std::make_unique<StandInTouchpad>();
    } else {
        EvdevTouchpad::Options options;
        options.directory = &udevDirectory;
        auto evdev = std::make_unique<EvdevTouchpad>(options);
        touchpad = evdev.get();
        TouchpadChoice::restore(settings, *touchpad);
        device = std::move(evdev);
    }
    // Haptics play on the touchpad pad mode holds.
    model->onFeedback = Haptics::hook(*device);
    TouchPadRouter padRouter(*model);
    PadModeController* padController = nullptr;
    WindowPadHost mainHost(*model, window.root(), [&padController] {
        if (padController) padController->deviceReadable();
    });
    // While the browser is open, three fingers on the pad browse instead of playing.
    BrowserPadRouter browserPad(padRouter, {[&browser] { return browser.isOpen(); },
                                            [&browser](int rows) { browser.step(rows); },
                                            [&browser, &window](int deck) {
                                                browser.load(deck, window.root().viewState().shiftHeld);
                                            }});
    PadModeController pad(*model, *device, mainHost, browserPad);
    padController = &pad;
    pad.setShiftSink([&window](bool held) { window.root().viewState().shiftHeld = held; });
    window.root().input().setPadModeSwitch([&pad](bool on) { pad.setPadMode(on); });
    // Pad mode ends whenever the program stops being the one in front.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                     [&pad](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive) pad.focusLost();
                     });
    // Touchpads that come and go (a Bluetooth trackpad, a docking station): the one in use
    // going away ends pad mode cleanly; the menu of touchpads follows.
    std::unique_ptr<TouchpadWatch> watch;
    std::unique_ptr<TouchpadMenu> touchpadMenu;
    std::unique_ptr<QSocketNotifier> hotPlug;
    if (touchpad) {
        touchpadMenu = std::make_unique<TouchpadMenu>(
            window, *touchpad, settings, pad, [&model] { return model->padMode(); },
            [&model] { return model->hapticsOn(); });
        watch = std::make_unique<TouchpadWatch>(udevDirectory, *touchpad, pad);
        if (watch->fd() >= 0) {
            hotPlug = std::make_unique<QSocketNotifier>(watch->fd(), QSocketNotifier::Read);
            QObject::connect(hotPlug.get(), &QSocketNotifier::activated, [&] {
                if (watch->readable()) touchpadMenu->refresh();
            });
        }
    }
    // Focus goes back over the X server only where the windows are X11 windows: on Wayland
    // no program may activate another, and no X connection is opened at all.
    std::unique_ptr<X11Desktop> desktop;
    if (WindowPlatform::x11()) desktop = X11Desktop::connect();
    OverlayController overlay(model, window.root(), mainHost, pad, executor, desktop.get());

    const std::unique_ptr<PortalShortcut> portalShortcut = bindPortalShortcut(overlay, *model);

    const OtherStarts otherStarts = listenForOtherStarts(overlay, window, *model);

    // Where the headphones play, while there is an output.
    std::unique_ptr<AudioMenu> audioMenu;
    if (!pose) audioMenu = std::make_unique<AudioMenu>(window, model, *audio);

    std::unique_ptr<LibraryMenu> libraryMenu;
    if (library) libraryMenu = addLibraryMenu(app, window, *library, browser);

    // Recording the master, where there is an output to record from.
    std::unique_ptr<RecordingController> recording;
    if (!pose && audio->recordTap()) {
        recording = std::make_unique<RecordingController>(*model, *audio->recordTap(), &window);
        window.addRecordingMenu(*recording);
    }

    window.show();

    QTimer audioPoll;
    QObject::connect(&audioPoll, &QTimer::timeout,
                     [audio, &recording, midiPort] {
                         audio->poll(AudioEngine::monotonicNow());
                         if (recording) recording->poll();
                         if (midiPort) midiPort->keepAlive();
                     });
    if (!pose) audioPoll.start(kAudioPollMillis);

    // A signal ends the run in order: the streams close before the process goes (a client
    // killed while connected stalls a synchronous JACK server).
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (ShutdownSignals::install()) {
        signalWatch =
            std::make_unique<QSocketNotifier>(ShutdownSignals::fd(), QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, [&] {
            if (ShutdownSignals::take() == 0) return;
            if (model->requestPadMode) model->requestPadMode(false);
            recording.reset(); // the file is finished before the streams close
            audio->shutdown();
            QApplication::quit();
        });
    }

    StateTrace trace(stdout);
    BrowserTrace browserTrace(stdout);
    QMetaObject::Connection traceFocus;
    if (std::getenv(StateTrace::kVariable)) {
        // On the frame clock: a trace costs no wake-ups of its own, so a traced run's load is
        // the window's.
        window.root().setAfterTick([&] {
            trace.check(*model);
            browserTrace.check(browser.state());
        });
        trace.check(*model);
        traceFocus =
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [&trace](QWindow* active) {
                trace.activeWindow(active ? active->title().toStdString() : std::string());
            });
    }

    std::unique_ptr<FrozenPose> frozen;
    if (pose) frozen = std::make_unique<FrozenPose>(*pose, model, window.root(), stdout);

    const int status = QApplication::exec();
    // The trace goes before the windows that call it.
    window.root().setAfterTick(nullptr);
    QObject::disconnect(traceFocus);
    if (model->requestPadMode) model->requestPadMode(false);
    model->onFeedback = nullptr; // the touchpad goes before the model
    recording.reset();
    audio->shutdown();
    const std::vector<std::string> stuck = model->stopLoads(kLoadsAtQuit);
    if (!stuck.empty()) {
        // The stuck thread cannot be joined, so the process ends without running the
        // destructors that would join it. What must be whole is by now: the recording is
        // finished, the stream closed, settings and the touch log written as they change.
        model->midi().close();
        for (const std::string& what : stuck)
            std::fprintf(stderr, "padloom: a track load did not finish; quitting without it: %s\n",
                         what.c_str());
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

} // namespace padloom::PadloomApp
