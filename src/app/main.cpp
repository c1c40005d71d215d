#include "app/AnalyzeCommand.h"
#include "input/InstanceChannel.h"
#include "midi/SelfTest.h"
#ifdef PADLOOM_WITH_RENDER
#include "render/Snapshot.h"
#endif
#ifdef PADLOOM_WITH_APP
#include "app/PadloomApp.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

void printUsage() {
    std::printf("Padloom %s: a two-deck DJ controller played from the trackpad\n"
                "usage: padloom [--version | --help | --midi-selftest | --analyze FILE... |\n"
                "                --snapshot FILE [options] | --toggle-trackpad |\n"
                "                [--headphones TARGET] [--] [TRACK1 [TRACK2]]]\n"
                "Without a mode it opens the window, with TRACK1 on deck 1 and TRACK2 on\n"
                "deck 2 in place of the demo tracks. --headphones TARGET plays the headphone\n"
                "mix there for this run, over the choice in the Audio menu: none; split (the\n"
                "master in mono on the left, the headphones in mono on the right); or another\n"
                "output of the sound server by its name (a PipeWire node or PulseAudio sink\n"
                "name as `pactl list short sinks` shows it; on JACK the input port that cue_l\n"
                "feeds, cue_r feeding the next, e.g. system:playback_3). --toggle-trackpad tells the running\n"
                "Padloom to take the trackpad or give it back: bind it to a key in your\n"
                "desktop's keyboard settings. See padloom(1).\n",
                PADLOOM_VERSION);
}

/// Tells the running Padloom of this user to toggle pad mode.
int toggleTrackpad() {
    using padloom::InstanceChannel::SendResult;
    constexpr double kAnswerSeconds = 5;
    const auto path = padloom::InstanceChannel::socketPath(std::getenv("XDG_RUNTIME_DIR"));
    if (!path) {
        std::fprintf(stderr, "padloom: XDG_RUNTIME_DIR is not a private folder of this user, "
                             "so the running Padloom cannot be reached\n");
        return 1;
    }
    switch (padloom::InstanceChannel::send(*path, padloom::InstanceChannel::kToggleTrackpad,
                                           kAnswerSeconds)) {
    case SendResult::delivered:
        return 0;
    case SendResult::notRunning:
        std::fprintf(stderr, "padloom: Padloom is not running\n");
        return 1;
    case SendResult::failed:
        break;
    }
    std::fprintf(stderr, "padloom: the running Padloom did not answer\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // The self-test wins over every other mode, wherever it stands on the line.
    // A "--" ends the options: what follows is files, whatever they are named.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--midi-selftest") == 0)
            return padloom::midi::selfTest(std::cout) ? 0 : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--analyze") == 0)
        return padloom::runAnalyzeCommand(argc - 2, argv + 2, std::cout);
#ifdef PADLOOM_WITH_RENDER
    // The first "--snapshot" with a path after it renders one picture; the MIDI self-test wins.
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool selfTest = false, mouse = false;
    for (const auto& a : args)
        selfTest |= a == "--midi-selftest", mouse |= a == "--mouse";
    for (std::size_t i = 0; i < args.size() && !selfTest; ++i) {
        if (args[i] != "--snapshot") continue;
        if (i + 1 < args.size()) return padloom::Snapshot::write(args[i + 1], !mouse, args);
        break;
    }
#endif
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Padloom %s\n", PADLOOM_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--toggle-trackpad") == 0) return toggleTrackpad();
    }
#ifdef PADLOOM_WITH_APP
    return padloom::PadloomApp::run(argc, argv);
#else
    printUsage();
    return 0;
#endif
}
