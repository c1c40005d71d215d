#include "core/BrowserState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace padloom {

const BrowserRow* BrowserState::selectedRow() const {
    if (selected < 0 || selected >= static_cast<int>(rows.size())) return nullptr;
    return &rows[static_cast<std::size_t>(selected)];
}

void BrowserState::keepInView(int visible) {
    const int n = static_cast<int>(rows.size());
    visible = std::max(visible, 1);
    if (selected >= 0) {
        if (selected < first) first = selected;
        if (selected >= first + visible) first = selected - visible + 1;
    }
    first = std::clamp(first, 0, std::max(n - visible, 0));
}

void BrowserState::move(int delta, int visible) {
    if (rows.empty()) return;
    select(selected < 0 ? (delta > 0 ? 0 : static_cast<int>(rows.size()) - 1) : selected + delta,
           visible);
}

void BrowserState::select(int index, int visible) {
    if (rows.empty()) return;
    selected = std::clamp(index, 0, static_cast<int>(rows.size()) - 1);
    keepInView(visible);
    touch();
}

void BrowserState::scroll(int delta, int visible) {
    const int n = static_cast<int>(rows.size());
    first = std::clamp(first + delta, 0, std::max(n - std::max(visible, 1), 0));
    touch();
}

void BrowserState::setRows(std::vector<BrowserRow> newRows, int visible) {
    const std::int64_t was = selectedRow() ? selectedRow()->id : 0;
    rows = std::move(newRows);
    selected = rows.empty() ? -1 : 0;
    for (std::size_t i = 0; i < rows.size() && was; ++i) {
        if (rows[i].id == was) selected = static_cast<int>(i);
    }
    if (selected <= 0) first = 0;
    keepInView(visible);
    touch();
}

void BrowserState::sortBy(BrowserColumn c) {
    descending = sort == c ? !descending : false;
    sort = c;
    touch();
}

namespace BrowserText {

std::string duration(double seconds) {
    if (!(seconds > 0)) return {};
    const auto total = static_cast<long long>(std::lround(seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string bpm(std::optional<double> bpm) {
    if (!bpm || !(*bpm > 0)) return {};
    char text[32];
    const double tenths = std::round(*bpm * 10) / 10;
    if (tenths == std::round(tenths)) {
        std::snprintf(text, sizeof text, "%.0f", tenths);
    } else {
        std::snprintf(text, sizeof text, "%.1f", tenths);
    }
    return text;
}

namespace {
// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
void civil(long long days, int& y, int& m, int& d) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}
long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

std::string date(std::int64_t time, std::int64_t now, std::int64_t utcOffset) {
    const long long local = time + utcOffset;
    const long long day = floorDiv(local, 86400);
    char text[32];
    if (day == floorDiv(now + utcOffset, 86400)) {
        const long long inDay = local - day * 86400;
        std::snprintf(text, sizeof text, "today %02lld:%02lld", inDay / 3600, inDay / 60 % 60);
        return text;
    }
    int y = 0, m = 0, d = 0;
    civil(day, y, m, d);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

const char* header(BrowserColumn c) {
    switch (c) {
    case BrowserColumn::title: return "Title";
    case BrowserColumn::artist: return "Artist";
    case BrowserColumn::bpm: return "BPM";
    case BrowserColumn::duration: return "Time";
    case BrowserColumn::key: return "Key";
    case BrowserColumn::dateAdded: return "Added";
    case BrowserColumn::lastPlayed: return "Played";
    }
    return "";
}

} // namespace BrowserText
} // namespace padloom
