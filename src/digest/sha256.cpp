/*
 * Feeds bytes to the platform's Context and spells its digest as 64 hex digits; add may be called
 * repeatedly, then hex once.
 */
#include "digest/sha256.h"

#include <array>

#include "digest/sha256_backend.h"

namespace kolvane {

Sha256::Sha256() : _ctx(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) {
    // An empty piece stops here, so a null pointer with size 0 never reaches the backend.
    if (size > 0) _ctx->add(static_cast<const std::uint8_t*>(data), size);
}

std::string Sha256::hex() {
    const std::array<std::uint8_t, SHA256_BYTES> digest = _ctx->finish();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High half first: 0xA5 gives "a5".
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
    return out;
}

std::string sha256_hex(const std::uint8_t* data, std::size_t size) {
    Sha256 hash;
    hash.add(data, size);
    return hash.hex();
}

}  // namespace kolvane
