// Arbitrary bytes into the model reader: every input must end in a model or one error line,
// with the sanitizers quiet and memory bounded by libFuzzer's limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rw/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const rw::Model m("fuzz.dff", rw::Bytes(data, size));
    // The queries walk whatever the parse left behind, so they are part of the surface.
    const rw::Bounds b = m.bounds();
    const rw::Stats s = m.stats();
    const std::vector<std::string> names = m.display_names();
    if (!m.error.empty()) {
        const std::string& e = m.error;
        const bool known_kind = e.rfind("format: ", 0) == 0 || e.rfind("truncated: ", 0) == 0 ||
                                e.rfind("memory: ", 0) == 0;
        if (!known_kind || e.find('\n') != std::string::npos || !m.atomic_names.empty()) __builtin_trap();
    }
    if (names.size() > m.atomic_names.size() || s.geometries != m.geometries.size() || !(b.radius > 0))
        __builtin_trap();
    return 0;
}
