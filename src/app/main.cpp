#include "app/AnalyzeCommand.h"

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

void printUsage() {
    std::printf("Padloom %s: a two-deck DJ controller played from the trackpad\n"
                "usage: padloom [--version] [--analyze FILE...]\n",
                PADLOOM_VERSION);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--analyze") == 0)
        return padloom::runAnalyzeCommand(argc - 2, argv + 2, std::cout);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Padloom %s\n", PADLOOM_VERSION);
            return 0;
        }
    }
    printUsage();
    return 0;
}
