#pragma once

namespace padloom {

/// The windowed application: the model with audio and MIDI, the demo decks loading in the
/// background, the main window, and an orderly end on the last window closed or on SIGINT,
/// SIGTERM and SIGHUP. main thread only
namespace PadloomApp {

/// Runs the application until it quits; the process exit status.
int run(int argc, char** argv);

} // namespace PadloomApp
} // namespace padloom
