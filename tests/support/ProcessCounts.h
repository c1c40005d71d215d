#pragma once
// How many threads and open files this process has: what a restart must not leave behind.

#include <dirent.h>

namespace padloom::test {

/// The entries of a folder, leaving out the hidden ones.
inline int entries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

inline int threadCount() { return entries("/proc/self/task"); }
inline int openFileCount() { return entries("/proc/self/fd"); }

} // namespace padloom::test
