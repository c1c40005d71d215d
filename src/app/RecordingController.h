#pragma once

#include "core/AppModel.h"
#include "record/Recorder.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace padloom {

/// The program's side of recording: starts and stops the recorder from the record button,
/// key B and the File menu; names the decks' tracks for the cue sheet; keeps the model's
/// record button current; tells the user when a recording stopped by itself or could not
/// start. main thread only
class RecordingController {
public:
    /// Records from `tap` for `model`; messages appear over `parent`.
    RecordingController(AppModel& model, RecordTap& tap, QWidget* parent);
    /// Ends a recording, finishing its file.
    ~RecordingController();
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    void toggle();
    /// Reads the recorder's status into the model and passes the decks' track names on;
    /// called on the window's timer.
    void poll();
    RecordingFormat format() const { return format_; }
    void setFormat(RecordingFormat format) { format_ = format; }

    /// The folder recordings go to: Padloom/ in the user's music folder (XDG, else ~/Music).
    static std::filesystem::path folder();
    /// Formats the File menu offers, the default first.
    static std::vector<RecordingFormat> formats();

private:
    void tell(const std::string& text);

    AppModel& model_;
    QWidget* parent_;
    RecordingFormat format_{};
    struct Named {
        int deck;
        std::uint32_t seq;
        Recorder::TrackInfo info;
    };
    std::mutex namesLock_;   // the writer thread reads the names
    std::vector<Named> names_;
    std::unique_ptr<Recorder> recorder_; // last: its writer thread reads the names
    std::uint64_t stopsSeen_ = 0;
    bool stopAsked_ = false;
};

} // namespace padloom
