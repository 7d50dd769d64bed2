/*
 * Creates a guidance folder from a name, type and location, then tells the user where it was made
 * and what to run next. A manifest error from the flow becomes a red command failure. The group's
 * console is defined here as well.
 */
#include "exits/exits.hpp"
#include "tarvo_cli/cli/guidance/internal.hpp"
#include "tarvo_cli/flows/guidance.hpp"
#include "term/text.hpp"

namespace tarvo_cli::cli::guidance_commands {

const term::Console& console() {
    // A function-local static, so every guidance command shares one console built on first use.
    static const term::Console instance;
    return instance;
}

void new_(const std::string& name, const std::string& type, const std::string& location) {
    std::string folder;
    try {
        folder = flows::guidance::create(name, type, location);
    } catch (const flows::guidance::GuidanceManifestError& error) {
        // Only manifest errors are turned into a failure; any other exception leaves this function
        // unchanged.
        throw exits::Failure{error.what(), exits::Channel::red};
    }
    console().print(
        "Created " + term::escape(folder) + ". Edit its guidance.json, then run `tarvo guidance publish` from it.",
        {.soft_wrap = true});
}

}  // namespace tarvo_cli::cli::guidance_commands
