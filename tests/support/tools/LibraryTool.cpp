// Works a library file from a separate process, for the tests that kill it halfway and for a
// look at a library by hand:
//   padloom-library-tool scan DB FOLDER...     scans, printing "progress DONE TOTAL" lines
//   padloom-library-tool cue-edits DB          edits one track's cues until killed ("edits N")
//   padloom-library-tool search DB TEXT        prints the matching rows
//   padloom-library-tool import-mixxx DB MIXXXDB

#include "library/LibraryStore.h"
#include "library/MixxxImport.h"
#include "library/Scanner.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace padloom::library;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: padloom-library-tool scan|cue-edits|search|import-mixxx DB [ARGS]\n";
        return 2;
    }
    const std::string command = argv[1];
    LibraryStore store(openLibraryDatabase(argv[2]));
    std::cout << "opened " << static_cast<int>(store.state()) << " " << store.message() << std::endl;
    try {
        if (command == "scan") {
            std::vector<std::filesystem::path> folders(argv + 3, argv + argc);
            std::atomic<bool> stop{false};
            const auto r = scanFolders(store, folders, [](ScanProgress p) {
                std::cout << "progress " << p.done << " " << p.total << std::endl;
            }, stop);
            std::cout << "scanned added " << r.added << " moved " << r.moved << " missing " << r.missing << std::endl;
        } else if (command == "cue-edits") {
            FileTags tags;
            tags.title = "edited";
            auto found = store.trackIdForPath("/edited.wav");
            const auto id = found ? *found : store.addTrack("/edited.wav", 1, 1, tags);
            for (long n = 1;; ++n) {
                const double at = static_cast<double>(n);
                Transaction t(store.db());
                for (int slot = 0; slot < kHotCueCount; ++slot) store.setHotCue(id, slot, HotCue{at + slot, 0x112233});
                store.setCuePoint(id, at);
                store.setBeatOffset(id, at / 1000);
                t.commit();
                if (n % 100 == 0) std::cout << "edits " << n << std::endl;
            }
        } else if (command == "search" && argc > 3) {
            SearchQuery q;
            q.text = argv[3];
            for (const auto& r : store.search(q))
                std::cout << r.id << "\t" << r.artist << "\t" << r.title << "\t" << r.path << "\n";
        } else if (command == "import-mixxx" && argc > 3) {
            const auto r = importMixxxLibrary(store, argv[3]);
            std::cout << "imported tracks " << r.tracks << " bpm " << r.withBpm << " hotcues " << r.hotCues
                      << " crates " << r.crates << std::endl;
        } else {
            std::cerr << "unknown command " << command << "\n";
            return 2;
        }
    } catch (const SqlError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
