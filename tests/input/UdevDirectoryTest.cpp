#include "input/UdevDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace padloom {
namespace {

// The real directory over libudev, on whatever machine the tests run (a container may have
// no udev database and no monitor): it answers without failing, and knows nothing of a
// device that does not exist.
TEST(UdevDirectory, AnswersQuietlyForDevicesItDoesNotKnow) {
    UdevDirectory udev;
    EXPECT_FALSE(udev.property("event99999", "ID_INPUT_TOUCHPAD"));
    EXPECT_FALSE(udev.property("", "ID_INPUT"));
    // Its monitor, when it has one, is an open descriptor the event loop can watch.
    if (const int fd = udev.monitorFd(); fd >= 0) {
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
}

} // namespace
} // namespace padloom
