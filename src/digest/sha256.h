// SHA-256 of bytes, through the system's library (see sha256_backend.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kolvane {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t size);
    // Lower-case hex of the digest; the object is spent afterwards.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> _ctx;
};

std::string sha256_hex(const std::uint8_t* data, std::size_t size);

}  // namespace kolvane
