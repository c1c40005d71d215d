#pragma once

#include <algorithm>
#include <cmath>

namespace padloom {

/// A displacement in view points.
struct Vec {
    double x = 0;
    double y = 0;

    /// Euclidean length.
    double length() const { return std::hypot(x, y); }
    /// Squared length, for comparisons without a square root.
    double lengthSquared() const { return x * x + y * y; }

    constexpr Vec operator+(Vec o) const { return {x + o.x, y + o.y}; }
    constexpr Vec operator-(Vec o) const { return {x - o.x, y - o.y}; }
    constexpr Vec operator*(double k) const { return {x * k, y * k}; }
    constexpr Vec operator/(double k) const { return {x / k, y / k}; }
    constexpr bool operator==(const Vec&) const = default;
};

/// cross(a, b) = a.x·b.y − a.y·b.x; positive for a clockwise turn on screen (y down).
constexpr double cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
/// dot(a, b) = a.x·b.x + a.y·b.y.
constexpr double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}

/// A position in view points, origin top-left, y down.
struct Point {
    double x = 0;
    double y = 0;

    constexpr Vec operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator+(Vec v) const { return {x + v.x, y + v.y}; }
    constexpr Point operator-(Vec v) const { return {x - v.x, y - v.y}; }
    constexpr bool operator==(const Point&) const = default;
};

/// Euclidean distance between two points.
inline double distance(Point a, Point b) {
    return (a - b).length();
}
/// The point halfway between a and b.
constexpr Point midpoint(Point a, Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

/// A width and height in view points.
struct Size {
    double width = 0;
    double height = 0;

    constexpr bool operator==(const Size&) const = default;
};

/// An axis-aligned rectangle stored as origin and size. The edges are read on the normalised
/// rectangle (a negative width or height is flipped), and it holds a point when
/// minX ≤ x < maxX and minY ≤ y < maxY, so a zero width or height holds nothing.
struct Rect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    /// Left edge.
    double minX() const { return std::min(x, x + w); }
    /// Right edge.
    double maxX() const { return std::max(x, x + w); }
    /// Top edge.
    double minY() const { return std::min(y, y + h); }
    /// Bottom edge.
    double maxY() const { return std::max(y, y + h); }
    /// Horizontal centre.
    double midX() const { return x + w / 2; }
    /// Vertical centre.
    double midY() const { return y + h / 2; }
    /// Width of the normalised rectangle (never negative).
    double width() const { return std::abs(w); }
    /// Height of the normalised rectangle (never negative).
    double height() const { return std::abs(h); }
    /// Whether either side is zero.
    bool isEmpty() const { return w == 0 || h == 0; }

    /// Half-open containment: minX ≤ x < maxX and minY ≤ y < maxY.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    /// The normalised rectangle grown by dx on the left and right and dy on the top and bottom.
    Rect grownBy(double dx, double dy) const {
        return {minX() - dx, minY() - dy, width() + 2 * dx, height() + 2 * dy};
    }

    constexpr bool operator==(const Rect&) const = default;
};

} // namespace padloom
