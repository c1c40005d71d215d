#pragma once
// Fonts and painting need a QGuiApplication; the render tests share one for the process.

#include <QGuiApplication>

#include <cstdlib>

namespace padloom::test {

/// Creates the process's QGuiApplication on first use (offscreen when no platform is set).
inline void ensureGuiApp() {
    if (QGuiApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "render_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

} // namespace padloom::test
