// `thumbnails`: every model of a folder drawn as the gallery draws it, one PNG file per model.
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QString>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <unordered_set>

#include "cli/commands.h"
#include "image/texture_image.h"
#include "core/dict_store.h"
#include "render/thumbnail_renderer.h"
#include "core/export_names.h"
#include "core/listing.h"
#include "core/ranking.h"

namespace fs = std::filesystem;

namespace kolvane::cli {

namespace {

// OpenGL contexts come from the windowing system, so drawing needs a GUI application on a
// display; without one Qt would abort the process, so say so instead.
bool have_display() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::optional<int> parse_size(const std::string& text) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (n < THUMBNAIL_MIN_SIZE || n > THUMBNAIL_MAX_SIZE) return std::nullopt;
    return n;
}

}  // namespace

int cmd_thumbnails(const Invocation& inv) {
    int size = THUMBNAIL_SIZE;
    if (inv.has("--size")) {
        const auto parsed = parse_size(inv.value("--size"));
        if (!parsed) {
            inv.err << "kolvane-cli: --size takes a whole number from " << THUMBNAIL_MIN_SIZE << " to "
                    << THUMBNAIL_MAX_SIZE << '\n';
            return EXIT_USAGE;
        }
        size = *parsed;
    }
    const std::string folder = absolute_clean_path(inv.operands[0]);
    const std::string& out_dir = inv.operands[1];
    const std::optional<FolderListing> listed = list_operand(folder, inv.err);
    if (!listed) return EXIT_RUN_FAILURE;
    const FolderListing& listing = *listed;

    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        if (!have_display()) {
            inv.err << "kolvane-cli: thumbnails needs a display for OpenGL (run it under xvfb-run, or set "
                       "QT_QPA_PLATFORM)\n";
            return EXIT_RUN_FAILURE;
        }
        static int argc = 1;
        static char name[] = "kolvane-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        inv.err << "kolvane-cli: thumbnails needs a GUI application for OpenGL\n";
        return EXIT_RUN_FAILURE;
    }
    const auto surface = make_offscreen_surface();
    auto renderer = std::make_unique<ThumbnailRenderer>(surface.get());
    if (const std::string error = renderer->setup_error(); !error.empty()) {
        inv.err << "kolvane-cli: cannot draw: " << error << '\n';
        return EXIT_RUN_FAILURE;
    }
    if (!make_output_folder(out_dir, inv.err)) return EXIT_RUN_FAILURE;

    const TextureIndex index = build_texture_index(listing.txds);
    const std::array<int, 3> background = default_thumbnail_background();
    DictStore dicts;
    std::unordered_set<std::string> used;  // case-folded file names handed out in this run
    for (const auto& path : listing.dffs) {
        const rw::Model model(path);
        JsonWriter w;
        w.begin_object().field("model", path_file_name(path));
        if (!model.error.empty()) {
            w.field("error", model.error).end_object();
            print_line(inv.out, w);
            continue;
        }
        const std::vector<RankedDict> ranking = rank_dictionaries(index, wanted_textures(model), true);
        std::shared_ptr<const rw::TextureDict> dict;
        if (!ranking.empty()) {
            const std::string& dict_path = ranking.front().path;
            dict = dicts.find(dict_path);
            if (!dict) {
                dict = thumbnail_textures(std::make_shared<const rw::TextureDict>(dict_path));
                dicts.keep(dict_path, dict);
            }
        }
        const QImage image = renderer->render(model, dict, size, background);

        const std::string offered = default_export_name(&model, path);
        const std::string stem = clean_export_stem(offered, offered);
        const std::string file = unused_file_name(stem, ".png", used);

        w.key("dictionary");
        if (dict)
            w.value(path_file_name(dict->path));
        else
            w.null();
        if (image.isNull())
            w.field("error", "cannot draw: " + renderer->setup_error());
        else if (write_png(image, (fs::path(out_dir) / fs::path(file)).string()))
            w.field("file", file).field("width", size).field("height", size);
        else
            w.field("error", "cannot write " + file);
        w.end_object();
        print_line(inv.out, w);
    }
    renderer.reset();  // its GPU objects go while the context and the surface still exist
    return EXIT_OK;
}

}  // namespace kolvane::cli
