#include "app/BrowserController.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace padloom {
namespace {


// Removes the last UTF-8 character of `text`.
void dropLastCharacter(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) return; // not a continuation byte: a whole character went
    }
}

std::int64_t utcOffset(std::time_t now) {
    std::tm local{};
    ::localtime_r(&now, &local);
    return local.tm_gmtoff;
}

BrowserRow rowOf(const library::TrackRow& t, std::int64_t now, std::int64_t offset) {
    BrowserRow r;
    r.id = t.id;
    r.path = t.path;
    r.title = t.title;
    if (r.title.empty()) {
        const auto slash = t.path.find_last_of('/');
        r.title = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
    }
    r.artist = t.artist;
    r.bpm = BrowserText::bpm(t.bpm);
    r.duration = BrowserText::duration(t.duration);
    r.key = t.key;
    if (t.dateAdded > 0) r.added = BrowserText::date(t.dateAdded, now, offset);
    if (t.lastPlayed) r.played = BrowserText::date(*t.lastPlayed, now, offset);
    r.missing = t.missing;
    return r;
}

} // namespace

BrowserController::BrowserController(AppModel& model, ViewState& view,
                                     library::LibraryService* library)
    : model_(model), view_(view), library_(library) {
    view_.browser = &state_;
    if (!library_) state_.message = "The library is not open";
    slide_.setInterval(16);
    QObject::connect(&slide_, &QTimer::timeout, [this] {
        state_.reveal = std::min(1.0, static_cast<double>(sliding_.elapsed()) / 1000.0 / kSlideSeconds);
        if (state_.reveal >= 1) slide_.stop();
        changed();
    });
}

BrowserController::~BrowserController() {
    *alive_ = false;
    if (view_.browser == &state_) view_.browser = nullptr;
}

void BrowserController::changed() {
    state_.touch();
}

void BrowserController::setOpen(bool open) {
    if (open == state_.open) return;
    state_.open = open;
    dragging_ = false;
    pressAt_.reset();
    view_.dropTarget.reset();
    // It opens sliding into place and closes at once: the lanes come back without delay.
    state_.reveal = open ? 0 : 1;
    if (open) {
        sliding_.start();
        slide_.start();
        refreshCrates();
        search();
    } else {
        slide_.stop();
    }
    changed();
}

void BrowserController::refresh() {
    refreshCrates();
    search();
}

void BrowserController::search(bool more) {
    if (!library_) return;
    if (!more) limit_ = kPage;
    library::SearchQuery q;
    q.limit = limit_;
    q.text = state_.search;
    q.sort = static_cast<library::SortColumn>(state_.sort);
    q.descending = state_.descending;
    const BrowserSource& src = state_.sources[static_cast<std::size_t>(state_.source)];
    if (src.kind == BrowserSource::Kind::crate) q.crate = src.crate;
    q.sessionHistory = src.kind == BrowserSource::Kind::history;
    const std::uint64_t ticket = ++searchTicket_;
    state_.searching = true;
    changed();
    library_->search(std::move(q), [this, ticket, alive = alive_](std::vector<library::TrackRow> rows) {
        if (!*alive || ticket != searchTicket_) return;
        state_.more = static_cast<int>(rows.size()) >= limit_;
        const std::time_t now = std::time(nullptr);
        const std::int64_t offset = utcOffset(now);
        std::vector<BrowserRow> shown;
        shown.reserve(rows.size());
        for (const library::TrackRow& t : rows) shown.push_back(rowOf(t, now, offset));
        state_.searching = false;
        state_.setRows(std::move(shown), layout().visibleRows());
    });
}

void BrowserController::refreshCrates() {
    if (!library_) return;
    library_->crates([this, alive = alive_](std::vector<library::Crate> crates) {
        if (!*alive) return;
        const BrowserSource was = state_.sources[static_cast<std::size_t>(state_.source)];
        state_.sources.resize(2);
        for (const library::Crate& c : crates)
            state_.sources.push_back({BrowserSource::Kind::crate, c.id, c.name, c.trackCount});
        // The same crate stays chosen when it is still there; a deleted one gives way to all.
        state_.source = 0;
        for (std::size_t i = 0; i < state_.sources.size(); ++i) {
            const BrowserSource& s = state_.sources[i];
            if (s.kind == was.kind && s.crate == was.crate) state_.source = static_cast<int>(i);
        }
        const bool lost = was.kind == BrowserSource::Kind::crate && state_.source == 0;
        changed();
        if (lost) search();
    });
}

void BrowserController::pageOn(int position) {
    const int n = static_cast<int>(state_.rows.size());
    if (state_.searching || n < limit_ || position < n - 2 * layout().visibleRows()) return;
    limit_ += kPage;
    search(true);
}

std::int64_t BrowserController::selectedTrack() const {
    const BrowserRow* row = state_.selectedRow();
    return row ? row->id : 0;
}

bool BrowserController::key(Key k, bool shift) {
    if (k == Key::toggle) {
        setOpen(!state_.open);
        return true;
    }
    if (!state_.open) return false;
    const int visible = layout().visibleRows();
    switch (k) {
    case Key::toggle:
        break;
    case Key::escape:
        if (!state_.search.empty()) {
            state_.search.clear();
            search();
        } else {
            setOpen(false);
        }
        break;
    case Key::backspace:
        if (!state_.search.empty()) {
            dropLastCharacter(state_.search);
            search();
        }
        break;
    case Key::up: state_.move(-1, visible); break;
    case Key::down: state_.move(1, visible); break;
    case Key::pageUp: state_.move(-visible, visible); break;
    case Key::pageDown: state_.move(visible, visible); break;
    case Key::home: state_.select(0, visible); break;
    case Key::end: state_.select(static_cast<int>(state_.rows.size()) - 1, visible); break;
    case Key::left: load(0, shift); break;
    case Key::right: load(1, shift); break;
    case Key::enter: load(idleDeck(), shift); break;
    }
    pageOn(state_.selected);
    return true;
}

void BrowserController::type(const std::string& text) {
    if (!state_.open || text.empty()) return;
    for (const char c : text) {
        // Control characters (a tab, a newline) are keys, not text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return;
    }
    state_.search += text;
    search();
}

int BrowserController::idleDeck() const {
    auto busy = [this](int d) {
        const Deck& D = model_.deck(d);
        return D.playing || D.cuePreview;
    };
    return busy(0) && !busy(1) ? 1 : 0;
}

bool BrowserController::load(int d, bool force) {
    const BrowserRow* row = state_.selectedRow();
    if (!row) return false;
    if (row->missing) {
        model_.showNotice("“" + row->title + "” is missing: its file was not found at " + row->path);
        return true;
    }
    if (!model_.mayLoadOnto(d, force)) return true;
    model_.load(row->path, d);
    return true;
}

bool BrowserController::covers(Point p) const {
    return state_.open && layout().panel.contains(p);
}

bool BrowserController::press(Point p, int clicks, bool right, double windowWidth) {
    pressAt_.reset();
    dragging_ = false;
    if (!covers(p)) return false;
    const BrowserLayout b = layout();
    const int visible = b.visibleRows();
    if (const auto column = b.headerAt(p)) {
        if (!right) {
            state_.sortBy(*column);
            search();
        }
        return true;
    }
    if (const auto source = b.sourceAt(p)) {
        const bool exists = *source < static_cast<int>(state_.sources.size());
        if (exists && *source != state_.source) {
            state_.source = *source;
            state_.first = 0;
            search();
        }
        if (right && menu_) menu_(p, exists ? source : std::nullopt, false);
        return true;
    }
    if (const auto slot = b.rowAt(p)) {
        const int index = state_.first + *slot;
        if (index < static_cast<int>(state_.rows.size())) {
            state_.select(index, visible);
            if (right) {
                if (menu_) menu_(p, std::nullopt, true);
            } else if (clicks >= 2) {
                load(p.x < windowWidth / 2 ? 0 : 1, view_.shiftHeld);
            } else {
                pressAt_ = p;
            }
        }
        return true;
    }
    if (right && menu_ && b.side.contains(p)) menu_(p, std::nullopt, false);
    return true;
}

bool BrowserController::drag(Point p, double windowWidth) {
    if (!pressAt_) return false;
    if (!dragging_ && std::hypot(p.x - pressAt_->x, p.y - pressAt_->y) < kDragStart) return true;
    dragging_ = true;
    const std::optional<int> target =
        layout().panel.contains(p) ? std::nullopt : std::optional<int>(p.x < windowWidth / 2 ? 0 : 1);
    if (view_.dropTarget != target) view_.dropTarget = target;
    return true;
}

bool BrowserController::release(Point p, bool shift, double windowWidth) {
    if (!pressAt_) return false;
    const bool dropped = dragging_ && !layout().panel.contains(p);
    pressAt_.reset();
    dragging_ = false;
    view_.dropTarget.reset();
    if (dropped) load(p.x < windowWidth / 2 ? 0 : 1, shift);
    return true;
}

bool BrowserController::wheel(Point p, int rows) {
    if (!covers(p)) return false;
    state_.scroll(rows, layout().visibleRows());
    pageOn(state_.first + layout().visibleRows());
    return true;
}

void BrowserController::step(int rows) {
    if (!state_.open) return;
    state_.move(rows, layout().visibleRows());
    pageOn(state_.selected);
}

void BrowserController::createCrate(const std::string& name, bool addSelected) {
    if (!library_ || name.empty()) return;
    const std::int64_t track = addSelected ? selectedTrack() : 0;
    library_->createCrate(name, [this, track, alive = alive_](std::int64_t crate) {
        if (!*alive) return;
        if (track && crate > 0) library_->addToCrate(crate, track);
        refreshCrates();
    });
}

void BrowserController::renameCrate(std::int64_t crate, const std::string& name) {
    if (!library_ || name.empty()) return;
    library_->renameCrate(crate, name);
    refreshCrates();
}

void BrowserController::deleteCrate(std::int64_t crate) {
    if (!library_) return;
    library_->deleteCrate(crate);
    refreshCrates();
}

void BrowserController::addSelectedToCrate(std::int64_t crate) {
    if (!library_ || !selectedTrack()) return;
    library_->addToCrate(crate, selectedTrack());
    refreshCrates();
}

void BrowserController::removeSelectedFromCrate() {
    const BrowserSource& src = state_.sources[static_cast<std::size_t>(state_.source)];
    if (!library_ || !selectedTrack() || src.kind != BrowserSource::Kind::crate) return;
    library_->removeFromCrate(src.crate, selectedTrack());
    refresh();
}

} // namespace padloom
