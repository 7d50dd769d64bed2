#pragma once

// Text in a frame, with an optional title set into the top edge.

#include <string>
#include <string_view>

#include "term/box.hpp"
#include "term/padding.hpp"
#include "term/renderable.hpp"
#include "term/text.hpp"

namespace term {

struct PanelOptions {
    std::string title = {};  // markup set into the top edge
    Justify title_justify = Justify::center;
    std::string border_style = {};
    const Box* box = &k_box_rounded;
    Padding padding = {0, 1};
    bool expand = true;  // the whole width; false: as wide as the content needs
};

class Panel : public Renderable {
public:
    explicit Panel(Text content, PanelOptions options = {})
        : m_content(std::move(content)), m_options(std::move(options)) {}
    explicit Panel(std::string_view markup, PanelOptions options = {})
        : Panel(Text::from_markup(markup), std::move(options)) {}

    std::vector<Text> render(int width) const override;

private:
    Text m_content;
    PanelOptions m_options;
};

}  // namespace term
