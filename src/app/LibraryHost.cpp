#include "app/LibraryHost.h"

#include "core/Executor.h"
#include "library/LibraryPaths.h"

#include <utility>

namespace padloom {

LibraryHost::LibraryHost(Options options) : onMessage_(std::move(options.onMessage)) {
    const auto environment =
        options.environment ? options.environment : library::LibraryPaths::processEnvironment();
    library::LibraryService::Options o;
    o.databaseFile = library::LibraryPaths::databaseFile(environment);
    o.firstFolders = {library::LibraryPaths::musicFolder(environment)};
    o.scanOnStart = options.scanOnStart;
    Executor* executor = options.executor;
    o.post = [executor](std::function<void()> fn) { executor->post(std::move(fn)); };
    o.onStatus = [this](const library::LibraryStatus& status) {
        status_ = status;
        if (onMessage_) onMessage_(status.message);
    };
    service_ = std::make_unique<library::LibraryService>(std::move(o));
}

LibraryHost::~LibraryHost() = default;

} // namespace padloom
