#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class QDBusMessage;

namespace padloom {

/// A global shortcut on Wayland desktops through the desktop portal's GlobalShortcuts
/// interface (KDE Plasma 5.27+, GNOME 48+, Hyprland): at start it opens a session and binds
/// one shortcut, suggesting a trigger; the desktop lets the user confirm or change it and
/// reports each press with an Activated signal. Every call is asynchronous, so a slow or
/// absent portal never holds up the window. main thread only
class PortalShortcut : public QObject {
    Q_OBJECT

  public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger; ///< in the shortcuts format: "CTRL+ALT+t"
    };

    /// Works on `bus` (normally the session bus) for the program `appId`, the name of its
    /// desktop entry. `activated` runs on each press; `bound` runs once the shortcut is bound
    /// and again when the user changes it, with the trigger as the desktop describes it
    /// (empty when the desktop does not say or refused).
    PortalShortcut(QDBusConnection bus, QString appId, Shortcut shortcut,
                   std::function<void()> activated, std::function<void(QString)> bound);
    ~PortalShortcut() override;

    /// Registers the program with the portal, opens a session and binds the shortcut.
    void start();
    /// Whether the desktop has bound the shortcut.
    bool isBound() const { return bound_; }
    /// Whether the portal answered that it has no global shortcuts (or no portal runs).
    bool unavailable() const { return unavailable_; }

    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

  private Q_SLOTS:
    void sessionCreated(const QDBusMessage& response);
    void shortcutsBound(const QDBusMessage& response);
    void activatedSignal(const QDBusMessage& signal);
    void shortcutsChanged(const QDBusMessage& signal);

  private:
    /// Calls `method` with `arguments`, whose options carry a fresh handle token; the
    /// portal's Response on the request path that token predicts goes to `slot`.
    void request(const QString& method, QList<QVariant> arguments, const char* slot);
    void failed(const QString& why);
    void reportTrigger(const QVariant& shortcuts);

    QDBusConnection bus_;
    QString appId_;
    Shortcut shortcut_;
    std::function<void()> activated_;
    std::function<void(QString)> onBound_;
    QString session_;
    int tokens_ = 0;
    bool bound_ = false;
    bool accepted_ = false; ///< the desktop took the binding (presses count from then on)
    bool unavailable_ = false;
};

} // namespace padloom
