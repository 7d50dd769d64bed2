// The node image check as a whole process, for timing against the engine's own client:
//   images_bench_client REF...   brings every REF up to date (DOCKER_HOST names the engine), prints the summary

#include <iostream>
#include <string>
#include <vector>

#include "tarvo_cli/compute/images.hpp"

int main(int argc, char** argv) {
    namespace images = tarvo_cli::compute::images;
    if (argc < 2) {
        std::cerr << "usage: images_bench_client REF...\n";
        return 2;
    }
    try {
        const std::vector<std::string> refs(argv + 1, argv + argc);
        std::cout << images::summarize(images::ensure_images_current(refs)) << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
