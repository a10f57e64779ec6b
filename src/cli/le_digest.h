// SHA-256 over values laid out little-endian whatever the host: the digests the CLI prints of
// a model's and a collision entry's data.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "digest/sha256.h"

namespace kolvane::cli {

// Fed in blocks so a large geometry is never copied whole.
class LeDigest {
public:
    void u8(std::uint8_t v) {
        _buf.push_back(char(v));
        _flush_if_full();
    }
    void u32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) _buf.push_back(char((v >> (8 * k)) & 0xFF));
        _flush_if_full();
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    std::string hex() {
        _flush();
        return _hash.hex();
    }

private:
    void _flush_if_full() {
        if (_buf.size() >= 65536) _flush();
    }
    void _flush() {
        _hash.add(_buf.data(), _buf.size());
        _buf.clear();
    }
    Sha256 _hash;
    std::string _buf;
};

template <class Seq, class Feed>
std::string digest_of(const Seq& seq, Feed feed) {
    LeDigest d;
    for (const auto& item : seq) feed(d, item);
    return d.hex();
}

}  // namespace kolvane::cli
