// Arbitrary bytes as a store of kept dictionary names, as read back from the user's cache
// folder: decoding never fails unsafely, and whatever decodes encodes back to a store that
// decodes the same, so a store the window writes is one it reads. Random bytes almost never
// carry a matching checksum, so the entries are walked past it as well.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/name_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)kolvane::decode_name_store(bytes);
    const kolvane::NameStore store = kolvane::decode_name_payload(bytes);
    if (store.entries.empty()) return 0;
    const kolvane::NameStore again = kolvane::decode_name_store(kolvane::encode_name_store(store));
    if (again.entries.size() != store.entries.size()) __builtin_trap();
    for (const auto& [path, entry] : store.entries) {
        const auto it = again.entries.find(path);
        if (it == again.entries.end() || !(it->second.stamp == entry.stamp) || it->second.names != entry.names)
            __builtin_trap();
    }
    return 0;
}
