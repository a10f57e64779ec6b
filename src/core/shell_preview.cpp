/*
 * Settles three inputs of a preview before anything is drawn: the side is clamped to the drawable
 * range, the time can only be shortened, and the suffix comes from the name first and the leading
 * bytes second.
 */
#include "core/shell_preview.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "core/constants.h"
#include "core/listing.h"
#include "rw/chunk.h"

namespace kolvane {

int preview_side(unsigned cx) {
    return int(std::clamp<unsigned>(cx, THUMBNAIL_MIN_SIZE, THUMBNAIL_MAX_SIZE));
}

std::chrono::milliseconds preview_time_limit(const char* text) {
    if (!text) return PREVIEW_TIME_LIMIT;
    const char* end = text + std::strlen(text);
    long long ms = 0;
    const auto [stop, ec] = std::from_chars(text, end, ms);
    // The number must fill the whole text, so "500ms" gets the full limit, as do "0" and "20000";
    // "500" gives 500 ms.
    if (ec != std::errc() || stop != end || ms <= 0 || ms >= PREVIEW_TIME_LIMIT.count()) return PREVIEW_TIME_LIMIT;
    return std::chrono::milliseconds(ms);
}

std::string_view preview_suffix(std::string_view name, std::span<const std::uint8_t> head, std::uint64_t size) {
    for (const std::string_view suffix : {std::string_view(".dff"), std::string_view(".txd")})
        if (ends_with_ignoring_case(std::string(name), suffix)) return suffix;
    // Too short for a chunk header, so the content cannot settle it either.
    if (head.size() < rw::CHUNK_HEADER_SIZE) return {};
    const std::optional<rw::Chunk> first = rw::decode_chunk_header(head.data(), 0, size);
    if (first && first->type == rw::C_CLUMP) return ".dff";
    if (first && first->type == rw::C_TEXDICTIONARY) return ".txd";
    return {};
}

}  // namespace kolvane
