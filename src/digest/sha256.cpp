#include "digest/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace kolvane {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : _ctx(std::make_unique<Context>()) {
    if (_ctx->md == nullptr || EVP_DigestInit_ex(_ctx->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(_ctx->md, data, size) != 1) throw std::bad_alloc();
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_ctx->md, digest, &length) != 1) throw std::bad_alloc();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0xF]);
    }
    return out;
}

std::string sha256_hex(const std::uint8_t* data, std::size_t size) {
    Sha256 hash;
    hash.add(data, size);
    return hash.hex();
}

}  // namespace kolvane
