// The compute node client as a whole process, for timing and peak memory:
//   stage_bench_client md5 FILE          prints the digest
//   stage_bench_client upload URL FILE   stages FILE on the node at URL, prints the node's digest

#include <iostream>
#include <string>

#include "tarvo_cli/platform/stage_client.hpp"

int main(int argc, char** argv) {
    namespace stage = tarvo_cli::platform::stage_client;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "md5" && argc == 3) {
        std::cout << stage::compute_csv_md5(argv[2]) << "\n";
        return 0;
    }
    if (mode == "upload" && argc == 4) {
        std::cout << stage::upload(argv[2], argv[3], "bench", false)["content_md5"].get<std::string>() << "\n";
        return 0;
    }
    std::cerr << "usage: stage_bench_client md5 FILE | upload URL FILE\n";
    return 2;
}
