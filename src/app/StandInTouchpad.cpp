#include "app/StandInTouchpad.h"

#include <fcntl.h>
#include <unistd.h>

namespace padloom {

StandInTouchpad::StandInTouchpad() {
    if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) ends_[0] = ends_[1] = -1;
}

StandInTouchpad::~StandInTouchpad() {
    for (const int fd : ends_) {
        if (fd >= 0) ::close(fd);
    }
}

PadAccess StandInTouchpad::acquire() {
    if (ends_[0] < 0) return PadAccess::noTouchpad;
    held_ = true;
    return PadAccess::ready;
}

} // namespace padloom
