#include "exits/interrupt.hpp"
#include "tarvo_cli/app/app.hpp"

int main(int argc, char** argv) {
    exits::install_interrupt_handler();
    return tarvo_cli::app::run(argc, argv);
}
