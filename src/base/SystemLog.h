#pragma once

#include <string>

namespace padloom {

/// Writes one line to the system log and the same line to standard error.
void systemLog(const std::string& line);

} // namespace padloom
