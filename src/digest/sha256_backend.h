// The system's SHA-256 behind Sha256: OpenSSL's libcrypto on Linux (the CPU's SHA instructions
// where it has them), Windows' own CNG (bcrypt) on Windows. Failures of either are the process
// running out of resources and are thrown as std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "digest/sha256.h"

namespace kolvane {

inline constexpr std::size_t SHA256_BYTES = 32;

struct Sha256::Context {
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void add(const std::uint8_t* data, std::size_t size);
    std::array<std::uint8_t, SHA256_BYTES> finish();

    void* handle = nullptr;  // the backend's hash state
    void* provider = nullptr;  // Windows: the algorithm provider
};

}  // namespace kolvane
