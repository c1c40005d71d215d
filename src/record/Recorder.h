#pragma once

#include "dsp/RecordTap.h"
#include "record/CueSheet.h"
#include "record/EncodedFile.h"
#include "record/RecordingFormat.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace padloom {

/// Records the master into a file: the main thread starts and stops it and reads its status;
/// a writer thread of its own takes the frames from the tap, encodes and writes them, keeps
/// the cue sheet beside the file and stops by itself (finishing the file) when the disk or
/// the folder fails. main thread only, unless said otherwise
class Recorder {
public:
    /// What the cue sheet names for a deck's track.
    struct TrackInfo {
        std::string title, artist;
    };

    /// Where and how to record.
    struct Request {
        std::filesystem::path folder; ///< the file goes here, made when missing
        RecordingFormat format{};
        double rate = 48000;          ///< the mixer's rate, Hz
        std::tm when{};               ///< local time of the start: names and dates the file
    };

    /// What the window and the state trace show.
    struct Status {
        bool recording = false;         ///< a file is being written (or finished)
        std::filesystem::path path;     ///< the file, once one was made
        double seconds = 0;             ///< audio in the file so far
        std::uint64_t bytes = 0;        ///< the file's size so far
        std::uint64_t overruns = 0;     ///< times the writer fell behind and frames were lost
        double lostSeconds = 0;         ///< audio lost to those
        std::uint64_t sessions = 0;     ///< recordings started, counting this one
        std::uint64_t stops = 0;        ///< recordings ended, by the user or by themselves
        std::string stopReason;         ///< why the last one ended by itself; empty otherwise
    };

    /// Records what `tap` hands over; `describe(deck, trackSeq)` names the track a deck played
    /// (called on the writer thread; it must be safe there).
    Recorder(RecordTap& tap, std::function<std::optional<TrackInfo>(int, std::uint32_t)> describe);
    /// Stops a recording and waits for its file to be finished.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /// Creates the file and starts recording; false with `error` set ("Cannot record into
    /// FOLDER: Permission denied") when no file could be made.
    bool start(const Request& request, std::string& error);
    /// Ends the recording; the writer finishes the file on its own thread.
    void stop();
    /// Whether a recording runs (until its writer stopped, by request or by itself).
    bool recording() const;
    /// Waits until the writer has finished the file (for tests and the program's exit).
    void waitFinished();
    /// The current or last recording's figures. any thread
    Status status() const;

    /// The cue sheet's path for a recording at `file`.
    static std::filesystem::path cuePath(const std::filesystem::path& file);

private:
    struct Pending { // an audible event waiting for its track's name
        RecordTap::Event event;
        int waited = 0; // writer loops so far
    };
    void run();
    bool drain();
    void takeEvents();
    void handle(const RecordTap::Event& event);
    void describePending(bool force);
    void writeCue();
    void checkFile();
    void stopBySelf(const std::string& reason);
    void finishFile();

    RecordTap& tap_;
    std::function<std::optional<TrackInfo>(int, std::uint32_t)> describe_;
    std::thread writer_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false}; // writer thread loop runs
    mutable std::mutex statusLock_;
    Status status_;
    // Writer thread's own.
    Request request_;
    std::unique_ptr<EncodedFile> file_;
    std::optional<CueSheet> cue_;
    bool cueChanged_ = false;
    std::string stopReason_;
    std::vector<Pending> pending_;
    std::vector<float> batch_;
    std::uint64_t lostFrames_ = 0;
    std::uint64_t framesRead_ = 0;          // from the tap, this recording
    std::optional<std::uint64_t> endAt_;    // the file ends at this frame (the rate changed)
    std::string endReason_;
    std::uint64_t overruns_ = 0;
};

} // namespace padloom
