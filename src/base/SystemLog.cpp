#include "base/SystemLog.h"

#include <syslog.h>

#include <cstdio>

namespace padloom {

void systemLog(const std::string& line) {
    syslog(LOG_WARNING, "%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace padloom
