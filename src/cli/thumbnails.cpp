// `thumbnails`: every model of a folder drawn as the gallery draws it, one PNG file per model.
// The listing, the ranking, the names and the lines are the CLI's own; only the drawing goes to
// kolvane-thumbnailer beside this program, which links the GUI libraries OpenGL needs.
#include <charconv>
#include <memory>
#include <ostream>
#include <unordered_set>

#include "cli/commands.h"
#include "core/chain.h"
#include "core/constants.h"
#include "core/export_names.h"
#include "core/files.h"
#include "core/listing.h"
#include "core/ranking.h"
#include "core/thumbnailer.h"
#include "platform/process.h"

namespace kolvane::cli {

namespace {

std::optional<int> parse_size(const std::string& text) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (n < THUMBNAIL_MIN_SIZE || n > THUMBNAIL_MAX_SIZE) return std::nullopt;
    return n;
}

// The helper process and its side of the conversation.
class Drawer {
public:
    // Empty when drawing works, else the message to print.
    std::string start(int size) {
        const std::string self = platform::own_program_path();
        if (self.empty()) return "thumbnails cannot find " + std::string(THUMBNAILER_PROGRAM);
        const std::string helper = sibling_path(self, std::string(THUMBNAILER_PROGRAM));
        // Builds without the window (Windows among them) have no helper at all.
        if (!is_regular_file(helper))
            return "thumbnails needs " + std::string(THUMBNAILER_PROGRAM) +
                   " beside this program to draw, and this build has none (it comes with the window)";
        std::error_code ec;
        _child = platform::Child::start(helper, {std::string(THUMBNAILER_SERVE), std::to_string(size)}, ec);
        if (ec) return "thumbnails cannot run " + helper + ": " + ec.message();
        const std::optional<std::string> ready = _field();
        if (!ready) return "thumbnails cannot draw: " + std::string(THUMBNAILER_PROGRAM) + " stopped";
        return *ready;
    }

    // Empty when the picture was written, else the error of the model's line.
    std::string draw(const std::string& model, const TextureChain& chain, const std::string& output) {
        std::string request;
        const auto add = [&](const std::string& field) {
            request += field;
            request.push_back(THUMBNAILER_FIELD_END);
        };
        add(model);
        add(chain.first);
        add(output);
        add(std::to_string(chain.borrowed.size()));
        for (const Borrowed& b : chain.borrowed) {
            add(b.name);
            add(b.path);
        }
        std::error_code ec;
        std::optional<std::string> answer;
        if (_child.write_all(request.data(), request.size(), ec)) answer = _field();
        if (!answer) {
            _stopped = true;
            return "cannot draw: " + std::string(THUMBNAILER_PROGRAM) + " stopped";
        }
        return *answer;
    }

    bool stopped() const { return _stopped; }

private:
    // One field of the helper's output; no value when it ended or failed first.
    std::optional<std::string> _field() {
        for (;;) {
            if (const auto end = _buffer.find(THUMBNAILER_FIELD_END); end != std::string::npos) {
                std::string field = _buffer.substr(0, end);
                _buffer.erase(0, end + 1);
                return field;
            }
            char chunk[4096];
            std::error_code ec;
            const std::size_t n = _child.read_some(chunk, sizeof chunk, ec);
            if (n == 0) return std::nullopt;
            _buffer.append(chunk, n);
        }
    }

    platform::Child _child;
    std::string _buffer;
    bool _stopped = false;
};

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

    Drawer drawer;
    if (const std::string error = drawer.start(size); !error.empty()) {
        inv.err << "kolvane-cli: " << error << '\n';
        return EXIT_RUN_FAILURE;
    }
    if (!make_output_folder(out_dir, inv.err)) return EXIT_RUN_FAILURE;

    const TextureIndex index = build_texture_index(listing.txds);
    std::unordered_set<std::string> used;  // case-folded file names handed out in this run
    for (const auto& path : listing.dffs) {
        const rw::Model model(path);
        JsonWriter w;
        w.begin_object().field("model", rw::file_name_of(path));
        if (!model.error.empty()) {
            w.field("error", model.error).end_object();
            print_line(inv.out, w);
            continue;
        }
        const NameSet wanted = wanted_textures(model);
        const TextureChain chain = chain_textures(index, rank_dictionaries(index, wanted, true), wanted);
        const std::string& dict_path = chain.first;

        const std::string offered = default_export_name(&model, path);
        const std::string stem = clean_export_stem(offered, offered);
        const std::string file = unused_file_name(stem, ".png", used);
        const std::string error = drawer.draw(path, chain, path_in(out_dir, file));

        w.key("dictionary");
        if (dict_path.empty())
            w.null();
        else
            w.value(rw::file_name_of(dict_path));
        if (error.empty())
            w.field("file", file).field("width", size).field("height", size);
        else
            w.field("error", error);
        w.end_object();
        print_line(inv.out, w);
        if (drawer.stopped()) return EXIT_RUN_FAILURE;
    }
    return EXIT_OK;
}

}  // namespace kolvane::cli
