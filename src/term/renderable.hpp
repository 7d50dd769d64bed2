#pragma once

// Something laid out in lines for a given width: a table, a panel, padding.

#include <vector>

#include "term/text.hpp"

namespace term {

class Renderable {
public:
    virtual ~Renderable() = default;
    // The lines of this object in at most `width` cells (wider only where nothing fits).
    virtual std::vector<Text> render(int width) const = 0;
};

}  // namespace term
