#include <cstdio>
#include <cstring>

namespace {

void printUsage() {
    std::printf("Padloom %s: a two-deck DJ controller played from the trackpad\n"
                "usage: padloom [--version]\n",
                PADLOOM_VERSION);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Padloom %s\n", PADLOOM_VERSION);
            return 0;
        }
    }
    printUsage();
    return 0;
}
