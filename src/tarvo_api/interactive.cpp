#include "tarvo_api/interactive.hpp"

#include "exits/exits.hpp"
#include "term/console.hpp"
#include "term/menu.hpp"
#include "term/text.hpp"

namespace tarvo_api::interactive {

// The title is escaped so its own text cannot be read as console markup, then bolded; an empty
// result from term::select becomes exits::Abort.
std::size_t choose(std::string_view title, const std::vector<std::string>& options) {
    const auto chosen = term::select(term::Console(), options, {.title = "[bold]" + term::escape(title) + "[/bold]"});
    if (!chosen) throw exits::Abort{};
    return *chosen;
}

}  // namespace tarvo_api::interactive
