#pragma once
// A suite of window tests sharing one private X server under a real window manager, started
// once for the suite; each test gets a private home folder, and xdotool on that display.

#include "app_xvfb/AppProcess.h"
#include "app_xvfb/WindowManager.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace padloom::test {

class DesktopSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<XvfbServer>("1920x1200x24");
        dir_ = std::make_unique<QTemporaryDir>();
        if (!server_->display().empty() && dir_->isValid())
            wm_ = std::make_unique<WindowManager>(server_->display(), dir_->filePath("wm-ready").toStdString());
    }
    static void TearDownTestSuite() {
        wm_.reset();
        server_.reset();
        dir_.reset();
    }
    void SetUp() override {
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(wm_ && wm_->running()) << "the window manager did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
    }
    static const std::string& display() { return server_->display(); }
    std::string x(const std::string& args) const { return xdotool(display(), args); }
    /// Raises the program's main window and gives it the keyboard; its id.
    std::string focusMain() const { return focusMainWindow(display()); }

    static inline std::unique_ptr<XvfbServer> server_;
    static inline std::unique_ptr<QTemporaryDir> dir_;
    static inline std::unique_ptr<WindowManager> wm_;
    QTemporaryDir home;
};

} // namespace padloom::test
