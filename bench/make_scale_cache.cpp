// Scale benchmark helper. `make_scale_cache FOLDER COUNT` fills FOLDER as scale_cache.h says.
// `make_scale_cache --read-all FOLDER` reads every .dff, .txd and .col of FOLDER whole once and
// prints the seconds it took: the floor that the CLI's folder commands are measured against.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scale_cache.h"

namespace fs = std::filesystem;

namespace {

int read_all(const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(1 << 20);
    std::uint64_t bytes = 0, files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".dff" && ext != ".txd" && ext != ".col") continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += std::uint64_t(got);
        ::close(fd);
        ++files;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f s  %llu files  %.0f MiB\n", seconds, static_cast<unsigned long long>(files),
                double(bytes) / (1 << 20));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read-all") return read_all(argv[2]);
    if (argc == 3) return bench::make_scale_cache(argv[1], std::stol(argv[2]));
    std::fprintf(stderr, "usage: make_scale_cache FOLDER COUNT | --read-all FOLDER\n");
    return 2;
}
