#include "record/Recorder.h"

#include "record/RecordingName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace padloom {
namespace {

using Clock = std::chrono::steady_clock;

// The writer wakes this often when the ring is empty: a few periods of audio, far inside
// the ring's seconds, and rare enough to cost nothing.
constexpr auto kIdle = std::chrono::milliseconds(20);
// How often the file is synced (a WAV's header brought up to date) and checked: a kill loses
// at most this much of a WAV, and a removed folder is noticed within it.
constexpr auto kSyncInterval = std::chrono::seconds(1);
// Frames encoded per call: 170 ms at 48 kHz; far below the space reserved ahead.
constexpr std::size_t kBatchFrames = 8192;
// Writer loops a deck's entry waits for the main thread to name its track (2 s), before it
// goes into the cue sheet without a name.
constexpr int kDescribeLoops = 100;

std::string isoDate(const std::tm& when) {
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &when);
    return out;
}

bool unlinked(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Copies the whole of `from` into `to`; false on a failed read or write.
bool copyAll(int from, int to) {
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
        at += n;
    }
}

} // namespace

Recorder::Recorder(RecordTap& tap, std::function<std::optional<TrackInfo>(int, std::uint32_t)> describe)
    : tap_(tap), describe_(std::move(describe)), batch_(2 * kBatchFrames) {}

Recorder::~Recorder() {
    stop();
    waitFinished();
}

std::filesystem::path Recorder::cuePath(const std::filesystem::path& file) {
    std::filesystem::path cue = file;
    return cue.replace_extension(".cue");
}

bool Recorder::start(const Request& request, std::string& error) {
    if (recording()) return true;
    waitFinished();
    CreatedFile created = createRecordingFile(request.folder, request.when, request.format.extension());
    if (created.fd < 0) {
        error = "Cannot record into " + request.folder.string() + ": " + created.error;
        return false;
    }
    const std::string date = isoDate(request.when);
    std::string why;
    file_ = EncodedFile::open(created.fd, request.format, request.rate, date, why);
    if (!file_) {
        ::close(created.fd);
        ::unlink(created.path.c_str());
        error = "Cannot record into " + request.folder.string() + ": " + why;
        return false;
    }
    request_ = request;
    cue_.emplace(created.path.filename().string(), request.rate, date);
    pending_.clear();
    stopReason_.clear();
    endAt_.reset();
    endReason_.clear();
    framesRead_ = 0;
    lostFrames_ = overruns_ = 0;
    {
        std::lock_guard lock(statusLock_);
        const std::uint64_t sessions = status_.sessions + 1, stops = status_.stops;
        status_ = Status{};
        status_.recording = true;
        status_.path = created.path;
        status_.sessions = sessions;
        status_.stops = stops;
    }
    writeCue();
    // The tap is armed before the writer starts (which orders the two): the writer is its
    // consumer from here on.
    tap_.arm();
    stopRequested_.store(false);
    running_.store(true);
    writer_ = std::thread([this] { run(); });
    return true;
}

void Recorder::stop() {
    if (!running_.load()) return;
    tap_.disarm();
    stopRequested_.store(true);
}

bool Recorder::recording() const { return running_.load() && !stopRequested_.load(); }

void Recorder::waitFinished() {
    if (writer_.joinable()) writer_.join();
}

Recorder::Status Recorder::status() const {
    std::lock_guard lock(statusLock_);
    return status_;
}

void Recorder::run() {
    auto lastSync = Clock::now();
    while (!stopRequested_.load() && stopReason_.empty()) {
        const bool any = drain();
        takeEvents();
        describePending(false);
        if (Clock::now() - lastSync >= kSyncInterval && stopReason_.empty()) {
            lastSync = Clock::now();
            file_->sync();
            checkFile();
            if (cueChanged_) writeCue();
        }
        if (!any && stopReason_.empty()) std::this_thread::sleep_for(kIdle);
    }
    tap_.disarm();
    if (stopReason_.empty()) {
        // Stopped by the user: what the ring still holds was rendered before the stop.
        drain();
        takeEvents();
    }
    describePending(true);
    finishFile();
}

bool Recorder::drain() {
    bool any = false;
    while (stopReason_.empty()) {
        std::size_t n = tap_.read(batch_.data(), kBatchFrames);
        if (n == 0) break;
        any = true;
        // The events of these frames are in reach now (each is posted before its frames):
        // one of them may end the file inside the batch.
        takeEvents();
        if (endAt_ && framesRead_ + n > *endAt_) n = static_cast<std::size_t>(*endAt_ - framesRead_);
        framesRead_ += n;
        if (n > 0 && !file_->write(batch_.data(), n)) {
            stopBySelf(file_->error().empty() ? "the file could not be written" : file_->error());
            break;
        }
        if (endAt_ && framesRead_ == *endAt_) stopBySelf(endReason_);
        if (file_->full()) stopBySelf("the disk is full (" + file_->error() + ")");
        std::lock_guard lock(statusLock_);
        status_.seconds = static_cast<double>(file_->frames()) / request_.rate;
        status_.bytes = file_->bytes();
        status_.lostSeconds = static_cast<double>(tap_.framesDropped()) / request_.rate;
        status_.overruns = overruns_;
    }
    return any;
}

void Recorder::takeEvents() {
    RecordTap::Event event;
    while (tap_.nextEvent(event)) handle(event);
}

void Recorder::handle(const RecordTap::Event& event) {
    switch (event.kind) {
    case RecordTap::Event::Kind::audible:
        pending_.push_back({event, 0});
        break;
    case RecordTap::Event::Kind::overrun: {
        ++overruns_;
        lostFrames_ += event.dropped;
        cue_->add(CueSheet::Gap{event.frame, static_cast<double>(event.dropped) / request_.rate,
                                "frames lost: the recording fell behind"});
        cueChanged_ = true;
        std::lock_guard lock(statusLock_);
        status_.overruns = overruns_;
        break;
    }
    case RecordTap::Event::Kind::resumed:
        if (event.rate != request_.rate) {
            // The file has one rate: it ends where the other rate begins.
            if (!endAt_) {
                endAt_ = event.frame;
                endReason_ = "the audio output moved to " + std::to_string(std::lround(event.rate)) + " Hz";
                if (framesRead_ >= *endAt_) stopBySelf(endReason_);
            }
            break;
        }
        cue_->add(CueSheet::Gap{event.frame, event.seconds, "the audio output restarted"});
        cueChanged_ = true;
        break;
    }
}

void Recorder::describePending(bool force) {
    std::size_t done = 0;
    for (; done < pending_.size(); ++done) {
        Pending& p = pending_[done];
        std::optional<TrackInfo> info = describe_ ? describe_(p.event.deck, p.event.trackSeq) : std::nullopt;
        if (!info && !force && ++p.waited < kDescribeLoops) break; // entries keep their order
        cue_->add(CueSheet::Entry{p.event.frame, p.event.deck, info ? info->title : "",
                                  info ? info->artist : ""});
        cueChanged_ = true;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    if (done > 0) writeCue();
}

void Recorder::writeCue() {
    cueChanged_ = false;
    std::filesystem::path path;
    {
        std::lock_guard lock(statusLock_);
        path = cuePath(status_.path);
    }
    // A new sheet replaces the old one whole (rename is atomic): a kill leaves one or the other.
    std::filesystem::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << cue_->text();
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            return;
        }
    }
    std::error_code ignored;
    std::filesystem::rename(part, path, ignored);
}

void Recorder::checkFile() {
    if (!unlinked(file_->fd())) return;
    std::error_code ec;
    if (!std::filesystem::exists(request_.folder, ec))
        stopBySelf("its folder " + request_.folder.string() + " was removed");
    else
        stopBySelf("its file was deleted");
}

void Recorder::stopBySelf(const std::string& reason) {
    if (stopReason_.empty()) stopReason_ = reason;
}

void Recorder::finishFile() {
    std::filesystem::path path;
    {
        std::lock_guard lock(statusLock_);
        path = status_.path;
    }
    const bool finished = file_->finish();
    if (!finished && stopReason_.empty()) stopBySelf(file_->error());
    if (unlinked(file_->fd())) {
        // The file went with its folder: what was recorded lives on in our descriptor only.
        // Save it again under a new name in the folder, made anew.
        CreatedFile again = createRecordingFile(request_.folder, request_.when, request_.format.extension());
        if (again.fd >= 0 && copyAll(file_->fd(), again.fd) && ::fsync(again.fd) == 0) {
            path = again.path;
            cue_->setFileName(path.filename().string());
            stopReason_ += "; what was recorded is saved again";
        } else {
            if (again.fd >= 0) ::unlink(again.path.c_str());
            stopReason_ += "; it could not be saved again (" +
                           (again.error.empty() ? std::string("the copy failed") : again.error) + ")";
            path.clear();
        }
        if (again.fd >= 0) ::close(again.fd);
    }
    {
        std::lock_guard lock(statusLock_);
        status_.path = path;
        status_.seconds = static_cast<double>(file_->frames()) / request_.rate;
        status_.bytes = file_->bytes();
        status_.stopReason = stopReason_;
        status_.overruns = overruns_;
    }
    if (!path.empty()) writeCue();
    file_.reset();
    {
        std::lock_guard lock(statusLock_);
        status_.recording = false;
        ++status_.stops;
    }
    running_.store(false);
}

} // namespace padloom
