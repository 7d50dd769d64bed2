#include "digest/digest.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <stdexcept>
#include <string>

#include "dynload/library.hpp"

namespace digest {
namespace {

// libcrypto is loaded on the first digest only: linked, it would cost every
// start-up (`tarvo --help` too) its loading and relocation, and most commands
// never hash anything.
struct Crypto {
// The argument is a name, pasted into another and declared: no expression to put in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TARVO_CRYPTO_FUNCTION(name) decltype(&::EVP_##name) name = nullptr;
    TARVO_CRYPTO_FUNCTION(MD_CTX_new)
    TARVO_CRYPTO_FUNCTION(MD_CTX_free)
    TARVO_CRYPTO_FUNCTION(md5)
    TARVO_CRYPTO_FUNCTION(sha256)
    TARVO_CRYPTO_FUNCTION(DigestInit_ex)
    TARVO_CRYPTO_FUNCTION(DigestUpdate)
    TARVO_CRYPTO_FUNCTION(DigestFinal_ex)
#undef TARVO_CRYPTO_FUNCTION
};

// The library must be the one the headers describe.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the digests load libcrypto.so.3");
constexpr const char* k_library = "libcrypto.so.3";

const Crypto& lib() {
    static const Crypto loaded = [] {
        const dynload::Library library(k_library, "libcrypto", "libssl3");
        Crypto crypto;
#define TARVO_CRYPTO_BIND(name) library.bind(crypto.name, "EVP_" #name);
        TARVO_CRYPTO_BIND(MD_CTX_new)
        TARVO_CRYPTO_BIND(MD_CTX_free)
        TARVO_CRYPTO_BIND(md5)
        TARVO_CRYPTO_BIND(sha256)
        TARVO_CRYPTO_BIND(DigestInit_ex)
        TARVO_CRYPTO_BIND(DigestUpdate)
        TARVO_CRYPTO_BIND(DigestFinal_ex)
#undef TARVO_CRYPTO_BIND
        return crypto;
    }();
    return loaded;
}

}  // namespace

Hasher::Hasher(Algorithm algorithm) : m_context(lib().MD_CTX_new()) {
    const EVP_MD* md = algorithm == Algorithm::md5 ? lib().md5() : lib().sha256();
    if (m_context == nullptr || lib().DigestInit_ex(m_context, md, nullptr) != 1) {
        lib().MD_CTX_free(m_context);
        throw std::runtime_error(algorithm == Algorithm::md5 ? "MD5 is not available" : "SHA-256 is not available");
    }
}

Hasher::~Hasher() { lib().MD_CTX_free(m_context); }

void Hasher::update(std::string_view bytes) {
    if (lib().DigestUpdate(m_context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("digest update failed");
}

std::string Hasher::bytes() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (lib().DigestFinal_ex(m_context, out, &length) != 1) throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Hasher::hex() { return to_hex(bytes()); }

std::string to_hex(std::string_view bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += k_digits[byte >> 4];
        out += k_digits[byte & 0xF];
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    Hasher hasher(Algorithm::sha256);
    hasher.update(data);
    return hasher.hex();
}

}  // namespace digest
