#pragma once

// The picker behind `cli_select()`: the terminal's single-choice menu.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_api::interactive {

// The position of the option the user chose among `options` (not empty);
// leaving the menu without a choice, or the end of piped input, is exits::Abort.
std::size_t choose(std::string_view title, const std::vector<std::string>& options);

}  // namespace tarvo_api::interactive
