#include "app/WindowPlatform.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace padloom {

void WindowPlatform::preferNative() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen) return;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool waylandSession =
        (display && *display) || (session && std::strcmp(session, "wayland") == 0);
    if (waylandSession) ::setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
}

bool WindowPlatform::wayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool WindowPlatform::x11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool WindowPlatform::windowOpacity() { return !wayland(); }

bool WindowPlatform::movesPointer() { return !wayland(); }

} // namespace padloom
