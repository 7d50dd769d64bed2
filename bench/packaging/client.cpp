// Packaging as a whole process, for timing deep trees:
//   packaging_bench_client tree FOLDER DEPTH   makes a chain of DEPTH folders "d" in FOLDER, each with a file
//   packaging_bench_client package FOLDER      packages the plug-in project FOLDER as `sim publish` does
//   packaging_bench_client context FOLDER      archives FOLDER as `sim validate --docker`'s build context
// A stop signal ends the last two as it ends tarvo (status 130 for Ctrl-C).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "exits/exits.hpp"
#include "exits/interrupt.hpp"
#include "files/files.hpp"
#include "tarvo_core/containers/build_context.hpp"
#include "tarvo_core/projects/plugin_util.hpp"

namespace {

namespace fs = std::filesystem;

// Made in relative steps: no full path reaches the bottom of a deep chain.
void make_tree(const fs::path& folder, long depth) {
    files::UniqueFd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (long level = 0; at && level < depth; ++level) {
        const files::UniqueFd file(::openat(at.get(), "f.py", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!file || ::write(file.get(), "x = 1\n", 6) != 6) throw std::runtime_error("cannot write f.py");
        if (::mkdirat(at.get(), "d", 0755) != 0) throw std::runtime_error("cannot make a folder");
        at.reset(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!at) throw std::runtime_error("cannot open a folder");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    exits::install_interrupt_handler();
    try {
        if (mode == "tree" && argc == 4) {
            make_tree(argv[2], std::atol(argv[3]));
            return 0;
        }
        if (mode == "package" && argc == 3) {
            const auto package = tarvo_core::projects::plugin_util::package(fs::absolute(argv[2]));
            std::cout << fs::file_size(package.tar_gz) << " bytes\n";
            return 0;
        }
        if (mode == "context" && argc == 3) {
            const auto context =
                tarvo_core::containers::build_context::tar_folder(argv[2], {{"Dockerfile", "FROM x\n"}});
            std::cout << fs::file_size(context.path()) << " bytes\n";
            return 0;
        }
    } catch (const exits::Interrupted&) {
        return exits::interrupt_status();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: packaging_bench_client tree FOLDER DEPTH | package FOLDER | context FOLDER\n";
    return 2;
}
