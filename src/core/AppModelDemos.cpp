// The two built-in demo tracks that are on the decks at start.
#include "core/AppModel.h"
#include "tracks/DemoTracks.h"

namespace padloom {

void AppModel::loadDemos(bool synchronously, std::array<bool, 2> decks) {
    using Builder = DemoTracks::Demo (*)();
    const Builder builders[2] = {&DemoTracks::nightDrive, &DemoTracks::scratchTool};
    for (int d = 0; d < 2; ++d) {
        if (!decks[static_cast<std::size_t>(d)]) continue;
        if (synchronously) {
            install(d, builders[d]());
            continue;
        }
        deck(d).loading = true;
        if (!executor_) {
            install(d, builders[d]());
            continue;
        }
        tasks_.run([weak = weak_from_this(), executor = executor_, build = builders[d], d] {
            auto demo = std::make_shared<LoadedTrack>(build());
            executor->post([weak, demo, d] {
                const auto model = weak.lock();
                // A file the user loaded in the meantime wins over the demo.
                if (model && !model->deck(d).track) model->install(d, std::move(*demo));
            });
        });
    }
}

} // namespace padloom
