// A track whose read never returns (a hung network mount) does not keep the program from
// quitting: the signal still ends it, and standard error names the file left behind.
#include "app_xvfb/AppProcess.h"
#include "input_xvfb/XvfbServer.h"
#include "support/HungMount.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace padloom::test {
namespace {

TEST(StuckLoadQuitTest, TheSignalEndsTheRunWhileALoadHangsInTheKernel) {
    XvfbServer server{"1920x1200x24"};
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ::chmod(home.path().toLocal8Bit().constData(), 0700);
    const std::string folder = home.path().toStdString() + "/mnt";
    std::filesystem::create_directories(folder);
    HungMount mount(folder);
    if (!mount.mounted()) GTEST_SKIP() << "mounting a FUSE file system needs root and /dev/fuse";
    const std::string errors = home.path().toStdString() + "/stderr.txt";
    {
        AppProcess app(server.display(), silentEnvironment(home.path().toStdString()), {mount.file()}, errors);
        ASSERT_TRUE(mount.waitForHungRead(kStartGuardSeconds)) << app.transcript();
        // The window is up and serves its events: the other deck got its demo.
        ASSERT_TRUE(app.waitForLine("deck 2 title: Scratch Tool", kStartGuardSeconds)) << app.transcript();
        ::kill(app.pid(), SIGTERM);
        EXPECT_EQ(app.waitForExit(60), 0) << "the run did not end";
    }
    std::ifstream file(errors);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("padloom: a track load did not finish; quitting without it: " + mount.file() + "\n"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace padloom::test
