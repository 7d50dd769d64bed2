#pragma once

// Message digests (OpenSSL EVP, loaded on first use) fed in pieces, and their hex text.

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace digest {

enum class Algorithm { md5, sha256 };

class Hasher {
public:
    explicit Hasher(Algorithm algorithm);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::string_view bytes);
    // The digest's raw bytes; the hasher is spent afterwards.
    std::string bytes();
    // The digest as lower-case hex; the hasher is spent afterwards.
    std::string hex();

private:
    evp_md_ctx_st* m_context;
};

// Bytes as lower-case hex, two digits each.
std::string to_hex(std::string_view bytes);

std::string sha256_hex(std::string_view data);

}  // namespace digest
