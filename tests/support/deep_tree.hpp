#pragma once

// Folder trees deeper than any path can name (PATH_MAX), a process that may
// hold only a few descriptors and a thread with a small stack: what walks of
// folders must survive.

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvo_test {

// A chain of `depth` folders named `name` under `root`, the deepest holding
// "leaf.txt" with `leaf`. Made and removed in relative steps (mkdirat,
// openat), since no full path reaches its bottom; removed when this goes.
class DeepTree {
public:
    DeepTree(std::filesystem::path root, std::size_t depth, std::string leaf, std::string name = "d");
    ~DeepTree();
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    // The chain as a relative path ("d/d/.../d"), and the leaf in it.
    std::string bottom() const;
    std::string leaf_path() const { return bottom() + "/leaf.txt"; }

    // A symbolic link `name` -> `target` beside the leaf, removed with the tree.
    void add_link(const std::string& name, const std::string& target);

private:
    std::filesystem::path m_root;
    std::size_t m_depth;
    std::string m_name;
    std::vector<std::string> m_links;
};

// The shape of a tree that takes a walk past what a path may name (4,096
// bytes) by a little, on far more levels than a walk could hold a descriptor
// (FdLimit) or a stack frame (on_small_stack) for: 256 folders of 16 bytes
// and their slashes make 4,352.
inline constexpr std::size_t k_past_any_path_depth = 256;
inline const std::string k_past_any_path_name = "sixteen-byte-dir";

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

// A stack that holds what walking, archiving and packaging a tree take (under
// 20 KB), but not a frame per level of a deep tree: through
// k_past_any_path_depth levels, recursion with frames of 64 bytes or more
// overflows it (a recursive walk's hold a struct stat of 144) and crashes the test.
// Unoptimized or sanitized builds take several times as much, even without
// recursion (packaging overflowed 32 KB under AddressSanitizer); there the
// optimized build is the one that rules recursion out.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr std::size_t k_small_stack = 128 * 1024;
#else
inline constexpr std::size_t k_small_stack = 32 * 1024;
#endif

// Runs `work` on a thread whose stack holds `bytes`, and throws what it threw.
void on_small_stack(std::size_t bytes, const std::function<void()>& work);

}  // namespace tarvo_test
