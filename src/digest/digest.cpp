#include "digest/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace digest {

Hasher::Hasher(Algorithm algorithm) : m_context(EVP_MD_CTX_new()) {
    const EVP_MD* md = algorithm == Algorithm::md5 ? EVP_md5() : EVP_sha256();
    if (m_context == nullptr || EVP_DigestInit_ex(m_context, md, nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        throw std::runtime_error(algorithm == Algorithm::md5 ? "MD5 is not available" : "SHA-256 is not available");
    }
}

Hasher::~Hasher() { EVP_MD_CTX_free(m_context); }

void Hasher::update(std::string_view bytes) {
    if (EVP_DigestUpdate(m_context, bytes.data(), bytes.size()) != 1) throw std::runtime_error("digest update failed");
}

std::string Hasher::bytes() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, out, &length) != 1) throw std::runtime_error("digest failed");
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
