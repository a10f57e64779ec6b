// Arbitrary bytes as an IMG directory of both versions: no entry beyond what the bytes hold,
// and every listed name one distinct, harmless path component.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "rw/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const rw::ImgVersion version : {rw::ImgVersion::v1, rw::ImgVersion::v2}) {
        const std::vector<rw::ArchiveEntry> entries = rw::parse_img_directory(rw::Bytes(data, size), version);
        if (entries.size() > size / rw::IMG_ENTRY_BYTES) __builtin_trap();
        std::unordered_set<std::string> seen;
        for (const rw::ArchiveEntry& e : entries) {
            if (e.name.size() > rw::IMG_NAME_BYTES || e.name.find('\0') != std::string::npos) __builtin_trap();
            if (e.offset % rw::IMG_SECTOR != 0 || e.size % rw::IMG_SECTOR != 0) __builtin_trap();
            if (e.listed.find_first_of("/\\") != std::string::npos || e.listed == "." || e.listed == "..") __builtin_trap();
            for (const char c : e.listed)
                if (std::uint8_t(c) < 0x20) __builtin_trap();
            if (!seen.insert(e.listed).second) __builtin_trap();
        }
    }
    return 0;
}
