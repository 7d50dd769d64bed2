/*
 * Installs interrupt and resize handlers, then returns the app's exit status.
 */
#include "exits/interrupt.hpp"
#include "tarvo_cli/app/app.hpp"
#include "term/terminal.hpp"

int main(int argc, char** argv) {
    exits::install_interrupt_handler();
    term::install_resize_handler();
    return tarvo_cli::app::run(argc, argv);
}
