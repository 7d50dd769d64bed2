#pragma once

// Folder trees deeper than any path can name (PATH_MAX) and a process that
// may hold only a few descriptors: what walks of folders must survive.

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_test {

// A chain of `depth` folders named "d" under `root`, the deepest holding
// "leaf.txt" with `leaf`. Made and removed in relative steps (mkdirat,
// openat), since no full path reaches its bottom; removed when this goes.
class DeepTree {
public:
    DeepTree(std::filesystem::path root, std::size_t depth, std::string leaf);
    ~DeepTree();
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    // "d/d/.../d" (`levels` folders) and "d/.../d/leaf.txt", as relative paths.
    static std::string chain(std::size_t levels);
    std::string leaf_path() const { return chain(m_depth) + "/leaf.txt"; }

    // A symbolic link `name` -> `target` beside the leaf, removed with the tree.
    void add_link(const std::string& name, const std::string& target);

private:
    std::filesystem::path m_root;
    std::size_t m_depth;
    std::vector<std::string> m_links;
};

// The process may open no more than `most` descriptors while this lives.
class FdLimit {
public:
    explicit FdLimit(rlim_t most);
    ~FdLimit();
    FdLimit(const FdLimit&) = delete;
    FdLimit& operator=(const FdLimit&) = delete;

private:
    rlimit m_before{};
};

}  // namespace tarvo_test
