// Arbitrary bytes into the name scan, over the bytes in memory and over the same bytes as a
// file: the scan that reads only headers and names must list exactly what the scan over the
// whole file lists.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rw/texture_dict.h"

namespace {

// An in-memory file, rewritten for every input, reached through its /proc path.
struct MemFile {
    int fd = memfd_create("texture_names_fuzz", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemFile file;
    const std::vector<std::string> names = rw::texture_names(rw::Bytes(data, size));
    for (const std::string& n : names)
        if (n.size() > 32 || n.find('\0') != std::string::npos) __builtin_trap();

    if (file.fd < 0 || ftruncate(file.fd, 0) != 0) return 0;
    if (size && pwrite(file.fd, data, size, 0) != ssize_t(size)) return 0;
    if (rw::texture_names(file.path) != names) __builtin_trap();
    return 0;
}
