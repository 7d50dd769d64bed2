#pragma once

// Something laid out in lines for a given width: a table, a panel, padding.

#include <vector>

#include "term/text.hpp"

namespace term {

// A width beyond any content: laid out at it, objects keep their natural width and do not expand.
inline constexpr int k_natural_width = 1 << 20;

class Renderable {
public:
    virtual ~Renderable() = default;
    // The lines of this object in at most `width` cells (wider only where nothing fits).
    virtual std::vector<Text> render(int width) const = 0;
};

}  // namespace term
