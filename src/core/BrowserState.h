#pragma once
// What the library browser shows and where its selection stands: plain values the window's
// browser controller fills from the library and the renderer draws. The library sorts and
// filters; this only moves the selection and keeps it in view. main thread only

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// The browser's columns, left to right; each one sorts the list.
enum class BrowserColumn { title, artist, bpm, duration, key, dateAdded, lastPlayed };
inline constexpr int kBrowserColumns = 7;

/// A track's row as the browser shows it: its texts already formatted.
struct BrowserRow {
    std::int64_t id = 0;
    std::string path;
    std::string title, artist, bpm, duration, key, added, played;
    bool missing = false; ///< the file was not found by the last scan
};

/// An entry of the side list: every track, this session's history, or a crate.
struct BrowserSource {
    enum class Kind { all, history, crate };
    Kind kind = Kind::all;
    std::int64_t crate = 0; ///< the crate's id, for a crate
    std::string name;
    int count = -1; ///< tracks in a crate; -1 when not shown
};

struct BrowserState {
    bool open = false;
    /// How far the opening panel has slid down into place, 0 to 1.
    double reveal = 1;
    std::string search;
    BrowserColumn sort = BrowserColumn::artist;
    bool descending = false;
    std::vector<BrowserRow> rows;
    int selected = -1; ///< index into rows; -1 with no rows
    int first = 0;     ///< the first row in view
    std::vector<BrowserSource> sources{{BrowserSource::Kind::all, 0, "All tracks", -1},
                                       {BrowserSource::Kind::history, 0, "History", -1}};
    int source = 0;            ///< index into sources
    bool searching = false;    ///< a search is under way whose answer has not come
    bool more = false;         ///< the library holds more rows than it has listed so far
    std::string message;       ///< one line for the user (the library is not open, …)
    std::uint64_t version = 0; ///< changes whenever anything drawn changes

    /// The selected row, if any.
    const BrowserRow* selectedRow() const;
    /// Moves the selection by `delta` rows, clamped to the list, and keeps it in view of
    /// `visible` rows.
    void move(int delta, int visible);
    /// Selects row `index` (clamped) and keeps it in view.
    void select(int index, int visible);
    /// Scrolls the view by `delta` rows without moving the selection.
    void scroll(int delta, int visible);
    /// New rows from the library: the selection stays on the same track when it is still
    /// listed, else goes to the first row.
    void setRows(std::vector<BrowserRow> newRows, int visible);
    /// A click on column `c`'s header: sorts by it, or reverses the order when it already
    /// sorts by it.
    void sortBy(BrowserColumn c);
    /// Marks a change for the drawing.
    void touch() { ++version; }

  private:
    void keepInView(int visible);
};

/// Texts of the browser's cells. `now` and the times are Unix seconds, `utcOffset` the
/// local zone's offset in seconds.
namespace BrowserText {
/// "3:07", "1:02:03"; empty for 0.
std::string duration(double seconds);
/// "128", "127.5"; empty without a tempo.
std::string bpm(std::optional<double> bpm);
/// "2026-12-17"; for a time of today "today 21:40".
std::string date(std::int64_t time, std::int64_t now, std::int64_t utcOffset);
/// The column header's name.
const char* header(BrowserColumn c);
} // namespace BrowserText

} // namespace padloom
