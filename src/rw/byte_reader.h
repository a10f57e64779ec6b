// The bounds-checked little-endian cursor over untrusted bytes, and the typed failures of a parse.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace rw {

using Bytes = std::span<const std::uint8_t>;

// What made a parse fail. The error line a record keeps is the kind's word, a colon, a blank and
// the message ("truncated: read of ..."); callers that need the kind read it here, not from the text.
enum ErrorKind : std::uint8_t { KIND_NONE, KIND_FORMAT, KIND_TRUNCATED, KIND_IO, KIND_MEMORY };

constexpr const char* kind_word(ErrorKind kind) {
    switch (kind) {
        case KIND_FORMAT: return "format";
        case KIND_TRUNCATED: return "truncated";
        case KIND_IO: return "io";
        case KIND_MEMORY: return "memory";
        case KIND_NONE: break;
    }
    return "";
}

// A failure inside a parser; the record's constructor turns it into its error line.
struct ReadError : std::runtime_error {
    ErrorKind kind;
    ReadError(ErrorKind k, const std::string& message) : std::runtime_error(message), kind(k) {}
    std::string line() const { return std::string(kind_word(kind)) + ": " + what(); }
};

struct FormatError : ReadError {
    explicit FormatError(const std::string& message) : ReadError(KIND_FORMAT, message) {}
};

struct ReadPastEnd : ReadError {
    ReadPastEnd(std::uint64_t wanted, std::uint64_t at, std::uint64_t size)
        : ReadError(KIND_TRUNCATED, "read of " + std::to_string(wanted) + " bytes at offset " +
                                        std::to_string(at) + " runs past the end of the data (" +
                                        std::to_string(size) + " bytes)") {}
};

// Runs one parse step and keeps how it ended in a record's error line and kind (empty and
// KIND_NONE when it succeeded); nothing escapes a reader's constructor.
template <class Step>
void run_parse(std::string& error, ErrorKind& error_kind, Step&& step) {
    const auto fail = [&](ErrorKind kind, std::string line) {
        error_kind = kind;
        error = std::move(line);
    };
    try {
        step();
    } catch (const ReadError& e) {
        fail(e.kind, e.line());
    } catch (const std::bad_alloc&) {
        fail(KIND_MEMORY, std::string(kind_word(KIND_MEMORY)) + ": out of memory");
    } catch (const std::length_error&) {
        fail(KIND_MEMORY, std::string(kind_word(KIND_MEMORY)) + ": out of memory");
    }
}

inline std::uint16_t le16(const std::uint8_t* b) { return std::uint16_t(b[0] | b[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// Byte sources a Cursor reads: size() and at(off, n), the n bytes at off (the caller has checked
// that they lie inside the source), or nullptr when they cannot be read. A file held whole is a
// MemorySource; the model reader also walks a file through a window, read piecemeal.
struct MemorySource {
    MemorySource(Bytes bytes) : data(bytes) {}
    Bytes data;
    std::uint64_t size() const { return data.size(); }
    const std::uint8_t* at(std::uint64_t off, std::uint64_t) const { return data.data() + off; }
};

// The one bounds-checked little-endian cursor: every decoder of untrusted bytes (chunks, models,
// dictionaries, archives, the kept names and the thumbnail entries) reads through it, so a size
// or count taken from the bytes can never move a read outside them. Reads stop at `end`, clamped
// to the source.
template <class Source>
class Cursor {
public:
    Cursor(Source src, std::uint64_t pos = 0, std::uint64_t end = ~std::uint64_t(0))
        : _src(std::move(src)), _pos(pos), _end(std::min(end, _src.size())) {}

    std::uint64_t pos() const { return _pos; }
    std::uint64_t size() const { return _end; }
    // Bytes left from the cursor; 0 when the cursor sits past the end.
    std::uint64_t remaining() const { return _pos >= _end ? 0 : _end - _pos; }

    // The offset of the n bytes taken, without reading them: all a read for names does with
    // vertex data.
    std::uint64_t take(std::uint64_t n) {
        // Compare the wanted size with what is left, so a size of 0xFFFFFFFF cannot wrap.
        if (_pos > _end || n > _end - _pos) throw ReadPastEnd(n, _pos, _end);
        const std::uint64_t at = _pos;
        _pos += n;
        return at;
    }
    void skip(std::uint64_t n) { take(n); }
    Bytes bytes(std::uint64_t n) {
        const std::uint64_t at = take(n);
        if (n == 0) return {};
        const std::uint8_t* b = _src.at(at, n);
        if (!b) throw ReadError(KIND_IO, "cannot read " + std::to_string(n) + " bytes at offset " + std::to_string(at));
        return {b, std::size_t(n)};
    }
    std::uint8_t u8() { return bytes(1)[0]; }
    std::uint16_t u16() { return le16(bytes(2).data()); }
    std::uint32_t u32() { return le32(bytes(4).data()); }
    std::uint64_t u64() {
        const std::uint8_t* b = bytes(8).data();
        return std::uint64_t(le32(b)) | std::uint64_t(le32(b + 4)) << 32;
    }
    float f32() { return std::bit_cast<float>(u32()); }

private:
    Source _src;
    std::uint64_t _pos;
    std::uint64_t _end;
};

// A cursor over bytes held whole.
using ByteReader = Cursor<MemorySource>;

}  // namespace rw
