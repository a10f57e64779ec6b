/*
 * Keeps one CNG provider and one hash object for the life of a Context. add feeds the hash and
 * finish closes it, after which it takes no more data.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <new>

#include "digest/sha256_backend.h"

namespace kolvane {

namespace {

// NTSTATUS is signed: warnings and errors are negative.
bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Context::Context() {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!ok(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) throw std::bad_alloc();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // No object buffer: the provider allocates the hash's state itself (Windows 7 and later).
    if (!ok(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        // A constructor that throws gets no destructor call, so the provider is closed by hand.
        BCryptCloseAlgorithmProvider(algorithm, 0);
        throw std::bad_alloc();
    }
    provider = algorithm;
    handle = hash;
}

Sha256::Context::~Context() {
    // The hash goes before the provider it was made from.
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(handle));
    BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(provider), 0);
}

void Sha256::Context::add(const std::uint8_t* data, std::size_t size) {
    // The call takes a 32-bit length; larger inputs go in pieces.
    while (size > 0) {
        // 5 GiB goes as 4294967295 bytes, then 1073741825.
        const ULONG piece = ULONG(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        // The call only reads the data, though its parameter is not const.
        if (!ok(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(handle), const_cast<PUCHAR>(data), piece, 0)))
            throw std::bad_alloc();
        data += piece;
        size -= piece;
    }
}

std::array<std::uint8_t, SHA256_BYTES> Sha256::Context::finish() {
    std::array<std::uint8_t, SHA256_BYTES> out{};
    if (!ok(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(handle), out.data(), ULONG(out.size()), 0)))
        throw std::bad_alloc();
    return out;
}

}  // namespace kolvane
