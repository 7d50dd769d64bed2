// A fake compute node for the upload benchmark: listens on a free port,
// prints its address, and serves until standard input closes. Uploads are
// hashed and counted, not kept, and every upload is accepted.

#include <iostream>
#include <string>

#include "fakes/compute_node/fake_compute_node.hpp"

int main() {
    tarvo_fakes::FakeComputeNode node;
    node.lenient();  // a benchmark's server, not a test
    node.discard_uploads();
    node.route("POST", "/ml/datasets", "datasets.upload", [](const tarvo_fakes::Request& call) {
        const tarvo_fakes::FormPart* file = call.part("file");
        return tarvo_fakes::Reply::json({{"uuid", "bench"},
                                         {"name", "bench"},
                                         {"content_md5", file != nullptr ? file->md5 : ""},
                                         {"row_count", file != nullptr ? file->lines : 0}});
    });
    node.start(0);
    std::cout << node.url() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}
