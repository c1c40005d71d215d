#pragma once
// The library browser in the window: opens and closes the panel, asks the library for the
// rows the search, the side list's choice and the sort call for, moves the selection and
// loads the selected track onto a deck. Its state is drawn from the window's view state.
// Keys, the pointer and the touchpad's browser gesture all come here. main thread only

#include "core/AppModel.h"
#include "core/BrowserLayout.h"
#include "core/BrowserState.h"
#include "core/ViewState.h"
#include "library/LibraryService.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace padloom {

class BrowserController {
  public:
    /// The keys the browser takes while open (Tab also while closed).
    enum class Key { toggle, escape, backspace, up, down, pageUp, pageDown, home, end, left, right, enter };

    /// A browser over `library` (none: the panel says the library is not open) that loads
    /// onto `model`'s decks and is drawn from `view`, which must outlive it.
    BrowserController(AppModel& model, ViewState& view, library::LibraryService* library);
    ~BrowserController();
    BrowserController(const BrowserController&) = delete;
    BrowserController& operator=(const BrowserController&) = delete;

    const BrowserState& state() const { return state_; }
    bool isOpen() const { return state_.open; }
    void setOpen(bool open);

    /// A key; whether the browser took it. `shift` lets a load replace a playing track.
    bool key(Key k, bool shift);
    /// Typed characters (UTF-8) go into the search.
    void type(const std::string& text);
    /// Loads the selected track onto deck `d`; a playing deck refuses unless `force` or the
    /// setting allows it (the footer says so). Whether a track was selected.
    bool load(int d, bool force);
    /// The deck Return loads onto: the one not playing, deck 1 when both are idle or playing.
    int idleDeck() const;

    // The pointer, in surface points. Each returns whether the browser took the event.
    /// A press: a row selects (two clicks load onto the deck on the row's side of the
    /// window), a header sorts, the side list chooses. `right`: the context menu.
    bool press(Point p, int clicks, bool right, double windowWidth);
    /// The pointer moved with the button down: a row dragged out of the panel shows the deck
    /// it would land on. This and `release` take only the moves of a press on a row.
    bool drag(Point p, double windowWidth);
    /// The button came up: a dragged row lands on the deck under it.
    bool release(Point p, bool shift, double windowWidth);
    /// Rows scrolled by the wheel over the panel (positive: down the list).
    bool wheel(Point p, int rows);
    /// Whether `p` lies on the open panel.
    bool covers(Point p) const;

    // The touchpad's browser gesture.
    /// Moves the selection by `rows`.
    void step(int rows);

    // Crates.
    void createCrate(const std::string& name, bool addSelected);
    void renameCrate(std::int64_t crate, const std::string& name);
    void deleteCrate(std::int64_t crate);
    void addSelectedToCrate(std::int64_t crate);
    void removeSelectedFromCrate();
    /// Shows the context menu for the source or row at `p` (the window installs it).
    void setMenu(std::function<void(Point p, std::optional<int> source, bool onRow)> menu) {
        menu_ = std::move(menu);
    }

    /// Asks the library again for the rows and the crates.
    void refresh();
    void refreshCrates();
    /// Which row is selected by its track id (none: 0).
    std::int64_t selectedTrack() const;

    /// Moves the pointer drag this far before a row counts as dragged, points.
    static constexpr double kDragStart = 6;
    /// How long the panel takes to slide into place when it opens, seconds.
    static constexpr double kSlideSeconds = 0.12;

  private:
    BrowserLayout layout() const { return BrowserLayout(model_.layout()); }
    void changed();
    /// Asks for the rows; a new question (not `more`) starts again from the first page.
    void search(bool more = false);
    /// Asks for the next page when `position` (a row) nears the end of a full one.
    void pageOn(int position);

    AppModel& model_;
    ViewState& view_;
    library::LibraryService* library_;
    BrowserState state_;
    std::uint64_t searchTicket_ = 0;
    int limit_ = kPage; // rows asked for
    static constexpr int kPage = 500;
    std::function<void(Point, std::optional<int>, bool)> menu_;
    // A press on a row that may become a drag.
    std::optional<Point> pressAt_;
    bool dragging_ = false;
    QTimer slide_; // steps the opening slide, a frame at a time
    QElapsedTimer sliding_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace padloom
