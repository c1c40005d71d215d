#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace padloom {

/// The identity of one contact: a trackpad finger (its tracking number) or the pointer.
/// The pointer's identity never equals a finger's, whatever number the finger carries.
struct TouchId {
    enum class Source : std::uint8_t { finger, pointer };

    Source source = Source::finger;
    std::int64_t number = 0; ///< tracking number of a finger; 0 for the pointer

    /// A trackpad contact.
    static constexpr TouchId finger(std::int64_t number) { return {Source::finger, number}; }
    /// The mouse pointer's fixed identity.
    static constexpr TouchId mouse() { return {Source::pointer, 0}; }

    constexpr bool operator==(const TouchId&) const = default;
};

} // namespace padloom

template <> struct std::hash<padloom::TouchId> {
    std::size_t operator()(const padloom::TouchId& id) const noexcept {
        const auto n = static_cast<std::size_t>(id.number);
        return id.source == padloom::TouchId::Source::pointer ? ~n : n;
    }
};
