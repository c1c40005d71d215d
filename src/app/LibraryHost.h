#pragma once
// The track library as the window holds it: one library service for the process, opened at
// start in the XDG data folder, its answers run on the main thread. What the library has to
// say about itself (a damaged or locked database) reaches the window's footer.

#include "library/LibraryPaths.h"
#include "library/LibraryService.h"

#include <functional>
#include <memory>
#include <string>

namespace padloom {

class Executor;

class LibraryHost {
public:
    struct Options {
        Executor* executor = nullptr;                      ///< answers run on the main thread
        library::LibraryPaths::Environment environment{};  ///< the process's when unset
        bool scanOnStart = true;
        /// One sentence for the user, whenever the library's state changes.
        std::function<void(const std::string&)> onMessage{};
    };

    explicit LibraryHost(Options options);
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    library::LibraryService& service() { return *service_; }
    /// How the library opened; its message is empty while all is well.
    const library::LibraryStatus& status() const { return status_; }

private:
    library::LibraryStatus status_;
    std::function<void(const std::string&)> onMessage_;
    std::unique_ptr<library::LibraryService> service_;
};

} // namespace padloom
