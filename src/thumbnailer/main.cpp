// kolvane-thumbnailer: models drawn off screen as the gallery draws them, for kolvane-cli's
// `thumbnails` (which links no GUI library and hands its drawing here) and for a file manager
// asking for one picture: `kolvane-thumbnailer -s SIZE INPUT OUTPUT`.
#include <QGuiApplication>
#include <QOffscreenSurface>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "core/constants.h"
#include "core/listing.h"
#include "core/thumbnailer.h"
#include "platform/process.h"
#include "rw/files.h"
#include "rw/model.h"
#include "thumbnailer/drawing.h"

namespace {

// Decoded dictionaries kept by `--serve` for the models that share them, in RGBA bytes of the
// textures as drawn (at most 256 pixels a side).
constexpr std::uint64_t THUMBNAILER_DICT_BUDGET = std::uint64_t(16) << 20;

using namespace kolvane;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLVANE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOLVANE_LEAK_CHECKED 1
#endif

#if defined(KOLVANE_LEAK_CHECKED) && defined(__linux__)
// The OpenGL driver keeps allocations for the life of its module and is unloaded when the display
// closes, before the leak check at exit, which can then name neither the module nor the function
// and so cannot tell the driver's allocations from ours. Sanitized builds keep every driver
// module loaded, so its allocations are matched by tools/lsan.supp and ours still count.
int keep_loaded(dl_phdr_info* info, std::size_t, void*) {
    const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (name.find("/dri/") != std::string_view::npos || name.find("libgallium") != std::string_view::npos)
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
void keep_driver_loaded() { dl_iterate_phdr(keep_loaded, nullptr); }
#else
void keep_driver_loaded() {}
#endif

constexpr int EXIT_OK = 0, EXIT_RUN_FAILURE = 1, EXIT_USAGE = 2;

const char* const USAGE =
    "Usage: kolvane-thumbnailer -s SIZE INPUT OUTPUT\n"
    "       kolvane-thumbnailer --help | --version\n"
    "Draws INPUT into a SIZE x SIZE PNG file OUTPUT: a model (.dff) textured with the best\n"
    "dictionary of its folder, from the iso view, or a dictionary's (.txd) first textures on a\n"
    "checkerboard. SIZE is clamped to 16..1024. Needs a display for OpenGL.\n";

// OpenGL contexts come from the windowing system, so drawing needs a GUI application on a
// display; without one Qt would abort the process, so say so instead.
bool have_display() {
#ifdef _WIN32
    // Every Windows session has a desktop to make contexts on.
    return true;
#else
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
#endif
}
const char* const NO_DISPLAY = "needs a display for OpenGL (run it under xvfb-run, or set QT_QPA_PLATFORM)";

std::optional<int> parse_int(const std::string& text) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The picture of a model: textured from the chain and the stand-ins, placed and framed as the
// gallery shows it. Empty when written, else the error line.
std::string draw_model(ThumbnailRenderer& renderer, DictStore& dicts, const rw::Model& model,
                       const TextureChain& chain, int size, const std::string& output) {
    const QImage image = renderer.render(model, kept_chain(dicts, chain, wanted_textures(model)), size, default_thumbnail_background());
    if (image.isNull()) return "cannot draw: " + renderer.setup_error();
    std::string reason;
    if (!save_picture(image, output, reason)) return "cannot write " + rw::file_name_of(output);
    return {};
}

void send(const std::string& field) {
    std::cout << field << THUMBNAILER_FIELD_END << std::flush;
}

// kolvane-cli's side: requests on standard input until it ends.
int serve(ThumbnailRenderer& renderer, int size) {
    send({});
    // Models of a cache seldom share a dictionary with more than their neighbours, and every
    // dictionary kept stays in this process's peak: a few suffice.
    DictStore dicts(THUMBNAILER_DICT_BUDGET);
    std::string model_path, output, count;
    TextureChain chain;
    const auto field = [](std::string& into) { return bool(std::getline(std::cin, into, THUMBNAILER_FIELD_END)); };
    while (field(model_path) && field(chain.first) && field(output) && field(count)) {
        const std::optional<int> n = parse_int(count);
        if (!n || *n < 0) return EXIT_USAGE;  // not kolvane-cli on the other end
        chain.borrowed.clear();
        for (int i = 0; i < *n; ++i) {
            Borrowed b;
            if (!field(b.name) || !field(b.path)) return EXIT_OK;
            chain.borrowed.push_back(std::move(b));
        }
        const rw::Model model(model_path);
        send(model.error.empty() ? draw_model(renderer, dicts, model, chain, size, output) : model.error);
    }
    return EXIT_OK;
}

int draw_one(ThumbnailRenderer& renderer, int size, const std::string& input, const std::string& output) {
    std::string error;
    if (ends_with_ignoring_case(input, ".txd")) {
        const rw::TextureDict dict(input);
        const QImage sheet = contact_sheet(dict, size);
        if (!dict.error.empty() && sheet.isNull())
            error = dict.error;
        else if (sheet.isNull())
            error = "no textures";
        else if (std::string reason; !save_picture(sheet, output, reason))
            error = "cannot write " + output + ": " + reason;
    } else {
        const rw::Model model(input);
        error = model.error.empty()
                    ? [&] {
                          DictStore dicts;
                          return draw_model(renderer, dicts, model, chain_beside(model, input), size, output);
                      }()
                    : model.error;
    }
    if (error.empty()) return EXIT_OK;
    std::cerr << "kolvane-thumbnailer: " << input << ": " << error << '\n';
    return EXIT_RUN_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << USAGE;
        return EXIT_OK;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "kolvane-thumbnailer (" << kolvane::APP_NAME << ") " << kolvane::APP_VERSION << '\n';
        return EXIT_OK;
    }
    const bool serving = args.size() == 2 && args[0] == THUMBNAILER_SERVE;
    const bool one = args.size() == 4 && args[0] == "-s";
    const std::optional<int> size = serving || one ? parse_int(args[1]) : std::nullopt;
    if (!size) {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }
    const int side = std::clamp(*size, THUMBNAIL_MIN_SIZE, THUMBNAIL_MAX_SIZE);
#ifdef _WIN32
    if (serving) {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
    }
#endif
    const auto fail = [&](const std::string& message) {
        if (serving)
            send("thumbnails " + message);
        else
            std::cerr << "kolvane-thumbnailer: " << message << '\n';
        return EXIT_RUN_FAILURE;
    };
    if (!have_display()) return fail(NO_DISPLAY);

    // Qt would keep compiled shaders in a folder of the user's cache named after no program; the
    // few shaders compile in no time, and nothing is left behind that an uninstall cannot name.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QGuiApplication app(argc, argv);
    // The window's names, so the folders' kept dictionary names are found where it keeps them.
    QCoreApplication::setApplicationName(QString::fromUtf8(kolvane::APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromUtf8(kolvane::APP_VENDOR));
    const auto surface = make_offscreen_surface();
    auto renderer = std::make_unique<ThumbnailRenderer>(surface.get());
    keep_driver_loaded();
    if (const std::string error = renderer->setup_error(); !error.empty()) return fail("cannot draw: " + error);
    const int code = serving ? serve(*renderer, side) : draw_one(*renderer, side, args[2], args[3]);
    renderer.reset();  // its GPU objects go while the context and the surface still exist
    return code;
}
