#pragma once

// The root application: every command group mounted under its word, the
// root-level commands, and the one place where a command's end becomes an
// exit status.

#include <memory>

#include "exits/exits.hpp"

namespace CLI {
class App;
}

namespace tarvo_cli::app {

// The whole command tree. Builds tables only: no I/O, no settings read.
std::shared_ptr<CLI::App> build();

// The tree one command line needs: the groups its words name in full, every
// other group as its heading alone, which is all the root's help shows of it.
// A start thus builds only the tables its command line can reach.
std::shared_ptr<CLI::App> build(int argc, const char* const* argv);

// Parses the command line, runs the command and returns the exit status.
int run(int argc, const char* const* argv);

// The same over a given command tree; every way a command can end is turned
// into its message and exit status here.
int run(CLI::App& root, int argc, const char* const* argv);

// Prints a failure on its channel, as run() does before returning status 1.
void print_failure(const exits::Failure& failure);

}  // namespace tarvo_cli::app
