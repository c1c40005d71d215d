#pragma once

namespace padloom {

/// Haptic requests, in this order.
enum class Feedback { grab, grip, press, detent, limit, success };

/// One-shot deck commands, in this order.
enum class Extra { halveLoop, doubleLoop, jumpBack, jumpForward, loadTrack };

} // namespace padloom
