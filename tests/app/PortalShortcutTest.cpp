// The global shortcut through the desktop portal, against a stand-in portal on a private
// session bus: what is asked of the portal, what its answers and signals do.
#include "app/PortalShortcut.h"
#include "app/AppFixture.h"
#include "support/ChildProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace padloom::test {
namespace {

constexpr int kGuardMillis = 120000; // a deadline, never a wait: the stand-in portal starts slowly under the sanitizers on a busy machine
constexpr double kGuardSeconds = 120;

class PortalShortcutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(bus.address()), QStringLiteral("portal-test-%1").arg(++count)));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override {
        shortcut.reset();
        const QString name = connection->name();
        connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }

    /// Starts the stand-in portal with `options` and waits until it owns its name.
    void startPortal(std::vector<std::string> options = {}) {
        std::vector<std::string> argv{PADLOOM_TEST_PORTAL};
        argv.insert(argv.end(), options.begin(), options.end());
        portal = std::make_unique<ChildProcess>(
            argv, std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
        ASSERT_TRUE(portal->waitForLine("ready", kGuardSeconds));
    }
    void makeShortcut() {
        shortcut = std::make_unique<PortalShortcut>(
            *connection, QStringLiteral("io.github.padloom.Padloom"),
            PortalShortcut::Shortcut{QStringLiteral("toggle-trackpad"),
                                     QStringLiteral("Take the trackpad"),
                                     QStringLiteral("CTRL+ALT+t")},
            [this] { ++activations; }, [this](const QString& t) { triggers.push_back(t); });
        shortcut->start();
    }
    /// Asks the stand-in to report a press of `id` in `session` (its own session when empty).
    void press(const QString& id, const QString& session = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("io.github.padloom.test.StandInPortal"), QStringLiteral("Activate"));
        call << id << session;
        connection->asyncCall(call);
    }

    QTemporaryDir folder;
    PrivateBus bus{folder.path().toStdString()};
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<ChildProcess> portal;
    std::unique_ptr<PortalShortcut> shortcut;
    int activations = 0;
    std::vector<QString> triggers;
    static inline int count = 0;
};

TEST_F(PortalShortcutTest, BindsAtStartAndActsOnlyOnItsOwnActivation) {
    startPortal();
    makeShortcut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !triggers.empty(); }, kGuardMillis))
        << (portal->waitForLine("(everything)", 0.5), portal->transcript());
    EXPECT_EQ(triggers, std::vector<QString>{QStringLiteral("Ctrl+Alt+T")});
    EXPECT_TRUE(shortcut->isBound());

    // The program said who it is, opened a session and bound its one shortcut in it, with
    // the description and the suggested trigger.
    EXPECT_EQ(portal->waitForLine("register", 1).value_or(""), "register io.github.padloom.Padloom");
    const std::string session = portal->waitForLine("session ", 1).value_or("");
    ASSERT_FALSE(session.empty()) << portal->transcript();
    const std::string handle = session.substr(8);
    EXPECT_EQ(portal->waitForLine("bind", 1).value_or(""),
              "bind " + handle + " toggle-trackpad|Take the trackpad|CTRL+ALT+t");

    // Presses of another shortcut or in another session are not ours; signals from one
    // sender arrive in order, so once the last (ours) has counted, the others were seen.
    press(QStringLiteral("something-else"));
    press(QStringLiteral("toggle-trackpad"), QStringLiteral("/org/freedesktop/portal/desktop/session/x/other"));
    press(QStringLiteral("toggle-trackpad"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations > 0; }, kGuardMillis));
    EXPECT_EQ(activations, 1);
    press(QStringLiteral("toggle-trackpad"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations > 1; }, kGuardMillis));
    EXPECT_EQ(activations, 2);

    // A trigger the user changes in the desktop's settings is reported again.
    QDBusMessage change = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("io.github.padloom.test.StandInPortal"), QStringLiteral("ChangeTrigger"));
    change << QStringLiteral("Meta+P");
    connection->asyncCall(change);
    ASSERT_TRUE(QTest::qWaitFor([&] { return triggers.size() > 1; }, kGuardMillis));
    EXPECT_EQ(triggers.back(), QStringLiteral("Meta+P"));

    // Going away closes the session.
    shortcut.reset();
    EXPECT_EQ(portal->waitForLine("close", kGuardSeconds).value_or(""), "close " + handle);
}

TEST_F(PortalShortcutTest, APortalWithoutTheHostRegistryStillBinds) {
    startPortal({"--no-registry", "--trigger", "Alt+Shift+T"});
    makeShortcut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !triggers.empty(); }, kGuardMillis))
        << (portal->waitForLine("(everything)", 0.5), portal->transcript());
    EXPECT_EQ(triggers.front(), QStringLiteral("Alt+Shift+T"));
    EXPECT_TRUE(shortcut->isBound());
}

TEST_F(PortalShortcutTest, ARefusedBindingLeavesNoHotKey) {
    startPortal({"--refuse"});
    makeShortcut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortcut->unavailable(); }, kGuardMillis));
    ASSERT_TRUE(portal->waitForLine("bind", kGuardSeconds)) << "it was asked, and declined";
    EXPECT_FALSE(shortcut->isBound());
    EXPECT_TRUE(triggers.empty());
    press(QStringLiteral("toggle-trackpad"));
    // The press reaches this process before the answer to a later call to the stand-in.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    bool answered = false;
    auto* watcher = new QDBusPendingCallWatcher(connection->asyncCall(ping));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&](QDBusPendingCallWatcher* w) {
        answered = true;
        w->deleteLater();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kGuardMillis));
    EXPECT_EQ(activations, 0) << "no session, no action";
}

TEST_F(PortalShortcutTest, NoPortalOnTheBusIsNoticedWithoutWaiting) {
    makeShortcut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortcut->unavailable(); }, kGuardMillis));
    EXPECT_FALSE(shortcut->isBound());
    EXPECT_TRUE(triggers.empty());
}

} // namespace
} // namespace padloom::test
