#include "app/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMetaType>

namespace padloom::portal {

/// One entry of the portal's shortcut lists, D-Bus signature (sa{sv}).
struct ShortcutEntry {
    QString id;
    QVariantMap options;
};

QDBusArgument& operator<<(QDBusArgument& out, const ShortcutEntry& entry) {
    out.beginStructure();
    out << entry.id << entry.options;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ShortcutEntry& entry) {
    in.beginStructure();
    in >> entry.id >> entry.options;
    in.endStructure();
    return in;
}

} // namespace padloom::portal

Q_DECLARE_METATYPE(padloom::portal::ShortcutEntry)

namespace padloom {
namespace {

using portal::ShortcutEntry;

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";
constexpr const char* kRequestPrefix = "/org/freedesktop/portal/desktop/request/";
constexpr uint kResponseSuccess = 0;

void registerTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<ShortcutEntry>();
        qDBusRegisterMetaType<QList<ShortcutEntry>>();
        return true;
    }();
    (void)done;
}

/// A handle that arrives as an object path or, from older portals, as a string.
QString handleText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalShortcut::PortalShortcut(QDBusConnection bus, QString appId, Shortcut shortcut,
                               std::function<void()> activated, std::function<void(QString)> bound)
    : bus_(std::move(bus)), appId_(std::move(appId)), shortcut_(std::move(shortcut)),
      activated_(std::move(activated)), onBound_(std::move(bound)) {
    registerTypes();
}

PortalShortcut::~PortalShortcut() {
    if (session_.isEmpty() || !bus_.isConnected()) return;
    // Closing is a courtesy (the portal also closes it when the connection ends): no answer
    // is awaited.
    QDBusMessage close =
        QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Close"));
    close.setAutoStartService(false);
    bus_.call(close, QDBus::NoBlock);
}

void PortalShortcut::start() {
    if (!bus_.isConnected()) {
        failed(QStringLiteral("no session bus"));
        return;
    }
    // A program outside a sandbox tells the portal which desktop entry it is; portals older
    // than this interface take it from the process and answer with an error, ignored here.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        kService, kPath, kRegistryInterface, QStringLiteral("Register"));
    registration << appId_ << QVariantMap{};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(registration), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QVariantMap options;
        options.insert(QStringLiteral("session_handle_token"),
                       QStringLiteral("padloom%1").arg(++tokens_));
        request(QStringLiteral("CreateSession"), {options}, SLOT(sessionCreated(QDBusMessage)));
    });
}

void PortalShortcut::request(const QString& method, QList<QVariant> arguments, const char* slot) {
    const QString token = QStringLiteral("padloom%1").arg(++tokens_);
    QVariantMap options = arguments.last().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.last() = options;
    // The request's path follows from the caller's name and the token, so the answer is
    // listened for before the call can produce it.
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QLatin1String(kRequestPrefix) + sender + QLatin1Char('/') + token;
    bus_.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this, slot);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path, slot](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (!w->isError()) return;
                bus_.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"),
                                this, slot);
                failed(w->error().name());
            });
}

void PortalShortcut::failed(const QString& why) {
    (void)why; // the desktop has no such portal, or refused: the command stays the way in
    unavailable_ = true;
    bound_ = false;
    accepted_ = false;
}

void PortalShortcut::sessionCreated(const QDBusMessage& response) {
    bus_.disconnect(kService, response.path(), kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(sessionCreated(QDBusMessage)));
    const QList<QVariant> args = response.arguments();
    if (args.size() < 2 || args[0].toUInt() != kResponseSuccess) {
        failed(QStringLiteral("session refused"));
        return;
    }
    session_ = handleText(qdbus_cast<QVariantMap>(args[1]).value(QStringLiteral("session_handle")));
    if (session_.isEmpty()) {
        failed(QStringLiteral("no session handle"));
        return;
    }
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                 SLOT(activatedSignal(QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(shortcutsChanged(QDBusMessage)));

    QVariantMap options;
    options.insert(QStringLiteral("description"), shortcut_.description);
    options.insert(QStringLiteral("preferred_trigger"), shortcut_.preferredTrigger);
    const QList<ShortcutEntry> shortcuts{{shortcut_.id, options}};
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
             QString(), QVariantMap{}},
            SLOT(shortcutsBound(QDBusMessage)));
}

void PortalShortcut::shortcutsBound(const QDBusMessage& response) {
    bus_.disconnect(kService, response.path(), kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(shortcutsBound(QDBusMessage)));
    const QList<QVariant> args = response.arguments();
    if (args.size() < 2 || args[0].toUInt() != kResponseSuccess) {
        failed(QStringLiteral("shortcut refused"));
        return;
    }
    accepted_ = true;
    reportTrigger(qdbus_cast<QVariantMap>(args[1]).value(QStringLiteral("shortcuts")));
}

void PortalShortcut::reportTrigger(const QVariant& shortcuts) {
    const auto entries = qdbus_cast<QList<ShortcutEntry>>(shortcuts);
    for (const ShortcutEntry& entry : entries) {
        if (entry.id != shortcut_.id) continue;
        const QString trigger = entry.options.value(QStringLiteral("trigger_description")).toString();
        bound_ = !trigger.isEmpty();
        unavailable_ = false;
        if (onBound_) onBound_(trigger);
        return;
    }
    bound_ = false;
    if (onBound_) onBound_(QString());
}

void PortalShortcut::activatedSignal(const QDBusMessage& signal) {
    const QList<QVariant> args = signal.arguments();
    if (!accepted_ || args.size() < 2 || handleText(args[0]) != session_) return;
    if (args[1].toString() != shortcut_.id) return;
    if (activated_) activated_();
}

void PortalShortcut::shortcutsChanged(const QDBusMessage& signal) {
    const QList<QVariant> args = signal.arguments();
    if (args.size() < 2 || handleText(args[0]) != session_) return;
    reportTrigger(args[1]);
}

} // namespace padloom
