// A stand-in for the desktop portal's global shortcuts, for tests on a private session bus:
// it answers CreateSession and BindShortcuts the way the portal documents them (a request
// object answered by a Response signal; the session and the bound shortcuts in the results),
// accepts the host registry's Register, and emits Activated or ShortcutsChanged when a test
// calls io.github.padloom.test.StandInPortal.Activate(s id, s session) or
// .ChangeTrigger(s trigger). Each call it receives is printed as one line on standard output.
// Options: --trigger TEXT (the trigger it reports bound; default "Ctrl+Alt+T"), --refuse
// (the user declines the binding), --no-registry (a portal older than the host registry).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QStringList>

#include <cstdio>

namespace standin {

struct Entry {
    QString id;
    QVariantMap options;
};

QDBusArgument& operator<<(QDBusArgument& out, const Entry& e) {
    out.beginStructure();
    out << e.id << e.options;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Entry& e) {
    in.beginStructure();
    in >> e.id >> e.options;
    in.endStructure();
    return in;
}

} // namespace standin

Q_DECLARE_METATYPE(standin::Entry)

namespace standin {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kControl = QStringLiteral("io.github.padloom.test.StandInPortal");

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString senderPart(const QDBusMessage& m) {
    QString s = m.service().mid(1);
    s.replace(QLatin1Char('.'), QLatin1Char('_'));
    return s;
}

class Portal : public QDBusVirtualObject {
  public:
    Portal(QDBusConnection bus, QString trigger, bool refuse, bool registry)
        : bus_(std::move(bus)), trigger_(std::move(trigger)), refuse_(refuse), registry_(registry) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        const QString call = m.interface() + QLatin1Char('.') + m.member();
        const QList<QVariant> args = m.arguments();
        if (m.interface() == kRegistry && m.member() == QLatin1String("Register")) {
            if (!registry_) return false; // answered as an unknown method
            say(QStringLiteral("register ") + args.value(0).toString());
            bus_.send(m.createReply());
            return true;
        }
        if (m.interface() == kShortcuts && m.member() == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            session_ = kPath + QStringLiteral("/session/") + senderPart(m) + QLatin1Char('/') +
                       options.value(QStringLiteral("session_handle_token")).toString();
            say(QStringLiteral("session ") + session_);
            respond(m, options, 0, {{QStringLiteral("session_handle"), session_}});
            return true;
        }
        if (m.interface() == kShortcuts && m.member() == QLatin1String("BindShortcuts")) {
            const QString session = args.value(0).value<QDBusObjectPath>().path();
            const auto entries = qdbus_cast<QList<Entry>>(args.value(1));
            QStringList described;
            for (const Entry& e : entries) {
                described << e.id + QLatin1Char('|') +
                                 e.options.value(QStringLiteral("description")).toString() +
                                 QLatin1Char('|') +
                                 e.options.value(QStringLiteral("preferred_trigger")).toString();
            }
            say(QStringLiteral("bind ") + session + QLatin1Char(' ') +
                described.join(QLatin1Char(',')));
            bound_ = entries;
            respond(m, qdbus_cast<QVariantMap>(args.value(3)), refuse_ ? 1 : 0,
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(withTriggers())}});
            return true;
        }
        if (m.interface() == kControl && m.member() == QLatin1String("Activate")) {
            const QString session = args.value(1).toString().isEmpty() ? session_ : args.value(1).toString();
            QDBusMessage signal =
                QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
            signal << QVariant::fromValue(QDBusObjectPath(session)) << args.value(0).toString()
                   << QVariant::fromValue<qulonglong>(0) << QVariantMap{};
            bus_.send(signal);
            say(QStringLiteral("activated ") + args.value(0).toString());
            bus_.send(m.createReply());
            return true;
        }
        if (m.interface() == kControl && m.member() == QLatin1String("ChangeTrigger")) {
            trigger_ = args.value(0).toString();
            QDBusMessage signal =
                QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
            signal << QVariant::fromValue(QDBusObjectPath(session_))
                   << QVariant::fromValue(withTriggers());
            bus_.send(signal);
            bus_.send(m.createReply());
            return true;
        }
        if (m.member() == QLatin1String("Close")) {
            say(QStringLiteral("close ") + m.path());
            bus_.send(m.createReply());
            return true;
        }
        say(QStringLiteral("unknown ") + call);
        return false;
    }

  private:
    QList<Entry> withTriggers() const {
        QList<Entry> out = bound_;
        for (Entry& e : out)
            e.options.insert(QStringLiteral("trigger_description"), trigger_);
        return out;
    }

    /// Returns the request object's path, then answers on it, as the portal does.
    void respond(const QDBusMessage& call, const QVariantMap& options, uint code,
                 const QVariantMap& results) {
        const QString request = kPath + QStringLiteral("/request/") + senderPart(call) +
                                QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        bus_.send(response);
    }

    QDBusConnection bus_;
    QString trigger_;
    bool refuse_;
    bool registry_;
    QString session_;
    QList<Entry> bound_;
};

} // namespace
} // namespace standin

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<standin::Entry>();
    qDBusRegisterMetaType<QList<standin::Entry>>();
    QString trigger = QStringLiteral("Ctrl+Alt+T");
    bool refuse = false, registry = true;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--trigger") && i + 1 < args.size()) trigger = args[++i];
        if (args[i] == QLatin1String("--refuse")) refuse = true;
        if (args[i] == QLatin1String("--no-registry")) registry = false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    standin::Portal portal(bus, trigger, refuse, registry);
    if (!bus.registerVirtualObject(standin::kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "stand-in portal: cannot register on the session bus\n");
        return 1;
    }
    standin::say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}
