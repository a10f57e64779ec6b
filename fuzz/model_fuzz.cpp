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
    // Bytes already in memory cannot fail to be read; the line starts with its kind's word.
    const bool kind_fits = m.error.empty() ? m.error_kind == rw::KIND_NONE
                                           : m.error_kind != rw::KIND_NONE && m.error_kind != rw::KIND_IO &&
                                                 m.error.rfind(std::string(rw::kind_word(m.error_kind)) + ": ", 0) == 0;
    if (!kind_fits) __builtin_trap();
    if (!m.error.empty() && (m.error.find('\n') != std::string::npos || !m.atomic_names.empty())) __builtin_trap();
    if (names.size() > m.atomic_names.size() || s.geometries != m.geometries.size() || !(b.radius > 0))
        __builtin_trap();
    return 0;
}
