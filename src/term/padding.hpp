#pragma once

// Blank space around something laid out: an indent, a margin.

#include "term/renderable.hpp"

namespace term {

struct Padding {
    int top = 0;
    int right = 0;
    int bottom = 0;
    int left = 0;

    constexpr Padding() = default;
    // Lines above and below, cells left and right.
    constexpr Padding(int vertical, int horizontal)
        : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
    constexpr Padding(int top_, int right_, int bottom_, int left_)
        : top(top_), right(right_), bottom(bottom_), left(left_) {}
};

// `inner` with blank space around it. With `expand` the lines fill the whole
// width; without, they keep the inner object's own width. Holds a reference:
// `inner` must outlive it.
class Padded : public Renderable {
public:
    Padded(const Renderable& inner, Padding padding, bool expand = true)
        : m_inner(inner), m_padding(padding), m_expand(expand) {}
    Padded(const Renderable&&, Padding, bool = true) = delete;

    std::vector<Text> render(int width) const override;

private:
    const Renderable& m_inner;
    Padding m_padding;
    bool m_expand;
};

// A line of `count` blanks.
Text blanks(int count);

}  // namespace term
