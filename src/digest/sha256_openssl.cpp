/*
 * Keeps one EVP digest context per Context, set up for SHA-256 on construction and fed by add.
 * finish ends the digest, so it is called once and last.
 */
#include <openssl/evp.h>

#include <new>

#include "digest/sha256_backend.h"

namespace kolvane {

namespace {

EVP_MD_CTX* md(void* handle) { return static_cast<EVP_MD_CTX*>(handle); }

}  // namespace

Sha256::Context::Context() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) throw std::bad_alloc();
    handle = context;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        EVP_MD_CTX_free(context);
        throw std::bad_alloc();
    }
}

Sha256::Context::~Context() { EVP_MD_CTX_free(md(handle)); }

void Sha256::Context::add(const std::uint8_t* data, std::size_t size) {
    if (EVP_DigestUpdate(md(handle), data, size) != 1) throw std::bad_alloc();
}

std::array<std::uint8_t, SHA256_BYTES> Sha256::Context::finish() {
    // Room for the longest digest EVP can write; the length is checked before 32 bytes are copied.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(md(handle), digest, &length) != 1 || length != SHA256_BYTES) throw std::bad_alloc();
    std::array<std::uint8_t, SHA256_BYTES> out{};
    for (std::size_t i = 0; i < SHA256_BYTES; ++i) out[i] = digest[i];
    return out;
}

}  // namespace kolvane
