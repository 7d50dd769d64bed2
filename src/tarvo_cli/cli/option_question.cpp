/*
 * Returns an option's command-line value when it was typed, otherwise prompts on the console with
 * the question and its default answer.
 */
#include "tarvo_cli/cli/option_question.hpp"

#include <CLI/CLI.hpp>

#include "term/prompt.hpp"

namespace tarvo_cli::cli {

std::string given_or_asked(const CLI::Option* option, const std::string& value, const term::Console& console,
                           const char* question, const char* default_answer) {
    if (option->count() > 0) return value;
    return term::ask_text(console, question, std::string(default_answer));
}

}  // namespace tarvo_cli::cli
