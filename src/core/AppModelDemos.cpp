// The two built-in demo tracks that are on the decks at start.
#include "core/AppModel.h"
#include "tracks/DemoTracks.h"

namespace padloom {

void AppModel::loadDemos(bool synchronously, std::array<bool, 2> decks) {
    const auto build = [custom = buildDemo_](int d) {
        if (custom) return custom(d);
        return d == 0 ? DemoTracks::nightDrive() : DemoTracks::scratchTool();
    };
    const std::string failure = "Couldn't load the demo track";
    for (int d = 0; d < 2; ++d) {
        if (!decks[static_cast<std::size_t>(d)]) continue;
        if (synchronously || !executor_) {
            install(d, build(d));
            continue;
        }
        deck(d).loading = true;
        const std::uint64_t ticket = ++loadTickets_[d];
        const auto deliver = [weak = weak_from_this(), d, ticket, failure](std::shared_ptr<LoadedTrack> demo) {
            const auto model = weak.lock();
            if (!model) return;
            if (!demo) {
                model->loadFailed(d, ticket, failure);
                return;
            }
            // A file the user loaded or asked for in the meantime wins over the demo.
            if (model->deck(d).track || model->loadTickets_[d] != ticket) return;
            try {
                model->install(d, std::move(*demo));
            } catch (...) {
                model->loadFailed(d, ticket, failure);
            }
        };
        try {
            tasks_.run([executor = executor_, build, deliver, d] {
                // Nothing may escape the worker thread, where it would end the program; a
                // failed synthesis becomes the deck's error text.
                std::shared_ptr<LoadedTrack> demo;
                try {
                    demo = std::make_shared<LoadedTrack>(build(d));
                } catch (...) {
                    demo.reset();
                }
                try {
                    executor->post([deliver, demo] { deliver(demo); });
                } catch (...) {
                    // Nothing reaches the main thread; the deck stays marked as loading.
                }
            }, "the demo track");
        } catch (...) {
            deliver(nullptr); // no worker thread could be started
        }
    }
}

} // namespace padloom
