#include "app/WindowFit.h"

#include <algorithm>

namespace padloom::WindowFit {

Fit fit(QSize available, QSize frame, QSize preferred, QSize least) {
    const QSize room = (available - frame).expandedTo(QSize(1, 1));
    Fit f;
    f.size = preferred.boundedTo(room);
    // The least size gives way to the screen: a window larger than the screen would hide its
    // transport and footer off the edge, where nobody can reach them.
    f.minimum = least.boundedTo(room);
    return f;
}

double surfaceScale(QSizeF content, QSizeF least) {
    if (least.width() <= 0 || least.height() <= 0 || content.isEmpty()) return 1.0;
    return std::min({1.0, content.width() / least.width(), content.height() / least.height()});
}

} // namespace padloom::WindowFit
