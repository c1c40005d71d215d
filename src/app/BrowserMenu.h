#pragma once
// The browser's context menu: crates made, renamed and deleted, the selected track added to
// a crate or taken out of the one shown. main thread only

#include "app/BrowserController.h"

#include <QWidget>

namespace padloom {

class BrowserMenu {
  public:
    /// Installs the menu on `browser`, shown over `parent` (the window's input view).
    BrowserMenu(BrowserController& browser, QWidget& parent);

  private:
    void show(Point p, std::optional<int> source, bool onRow);
    std::string askName(const QString& title, const QString& start) const;

    BrowserController& browser_;
    QWidget& parent_;
};

} // namespace padloom
