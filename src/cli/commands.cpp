/*
 * Turns command operands into JSON lines on the output stream, and reports folder problems as
 * plain text on the error stream. Commands over many files share one shape: workers read and
 * compute per file, then an in-order step prints, names and copies, so results follow the input
 * order. Ranking and pair export list a folder, index its dictionaries and rank them by the
 * textures each model wants. A chain over that ranking tells which textures are borrowed from
 * other dictionaries. In those batches a problem with one file goes into its line and does not
 * stop the run.
 */
#include "cli/commands.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_set>

#include "cli/collision.h"
#include "cli/le_digest.h"
#include "core/json.h"
#include "digest/sha256.h"
#include "gltf/glb.h"
#include "gltf/png.h"
#include "rw/text.h"
#include "rw/texture_dict.h"
#include "core/camera.h"
#include "core/chain.h"
#include "core/export_names.h"
#include "core/files.h"
#include "core/in_order.h"
#include "core/kept_stores.h"
#include "core/listing.h"
#include "core/placement.h"
#include "core/ranking.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace kolvane::cli {

namespace {

void latin1_array(JsonWriter& w, std::string_view key, const std::vector<std::string>& names) {
    w.key(key).begin_array();
    for (const auto& n : names) w.value(rw::latin1_to_utf8(n));
    w.end_array();
}

void vec3_array(JsonWriter& w, std::string_view key, const std::array<double, 3>& v) {
    w.key(key).begin_array().value(v[0]).value(v[1]).value(v[2]).end_array();
}

// Prints counts and digests in place of the arrays, so two reads of a large mesh can be compared
// by a short line. Names are converted from Latin-1 because JSON text has to be Unicode.
void geometry_json(JsonWriter& w, const rw::Geometry& g) {
    w.begin_object();
    w.field("name", rw::latin1_to_utf8(g.name));
    w.field("vertices", std::uint64_t(g.vertices.size()));
    w.field("normals", std::uint64_t(g.normals.size()));
    w.field("uvs", std::uint64_t(g.uvs.size()));
    w.field("colours", std::uint64_t(g.colours.size()));
    w.field("triangles", std::uint64_t(g.triangles.size()));
    w.key("materials").begin_array();
    for (const auto& m : g.materials) {
        w.begin_object();
        w.key("colour").begin_array();
        for (auto c : m.colour) w.value(unsigned(c));
        w.end_array();
        w.field("texture", rw::latin1_to_utf8(m.texture));
        w.field("mask", rw::latin1_to_utf8(m.mask));
        w.end_object();
    }
    w.end_array();
    const auto xyz = [](LeDigest& d, const rw::Vec3f& v) {
        for (float f : v) d.f32(f);
    };
    w.field("positions_sha256", digest_of(g.vertices, xyz));
    w.field("normals_sha256", digest_of(g.normals, xyz));
    w.field("uvs_sha256", digest_of(g.uvs, [](LeDigest& d, const rw::Vec2f& v) {
        d.f32(v[0]);
        d.f32(v[1]);
    }));
    w.field("colours_sha256", digest_of(g.colours, [](LeDigest& d, const rw::Rgba8& c) {
        for (auto b : c) d.u8(b);
    }));
    w.field("triangles_sha256", digest_of(g.triangles, [](LeDigest& d, const rw::Triangle& t) {
        for (auto v : t) d.u32(v);
    }));
    w.end_object();
}

// [name, dictionary file name] for each borrowed texture.
void borrowed_array(JsonWriter& w, const std::vector<Borrowed>& borrowed) {
    w.key("borrowed").begin_array();
    for (const Borrowed& b : borrowed) w.begin_array().value(rw::latin1_to_utf8(b.name)).value(rw::file_name_of(b.path)).end_array();
    w.end_array();
}

}  // namespace

// Asks for numbered names until one is not in `used`, then records it there. The comparison folds
// case, so "Wall" and "wall" get different numbers and do not overwrite each other where the file
// system ignores case. Only names handed out through `used` count: files already on the disk are
// not looked at.
std::string unused_file_name(const std::string& stem, const std::string& extension,
                             std::unordered_set<std::string>& used) {
    std::string file;
    first_free_number([&](int k) {
        file = numbered_file_name(stem, k, extension);
        return used.count(fold_case(file)) ? NameUse::taken : NameUse::free;
    });
    used.insert(fold_case(file));
    return file;
}

bool make_output_folder(const std::string& path, std::ostream& err) {
    std::string reason;
    if (make_folder(path, reason)) return true;
    err << "kolvane-cli: cannot create folder " << path << ": " << reason << '\n';
    return false;
}

// Flushes after every line, so a program reading the output through a pipe gets each result as
// soon as it is done.
void print_line(std::ostream& out, JsonWriter& w) {
    out << w.text() << '\n';
    out.flush();
}

// True means the folder is missing and the message has been printed, so a caller stops on true.
bool no_such_folder(const std::string& folder, std::ostream& err) {
    if (is_source(folder)) return false;
    err << "kolvane-cli: no such folder: " << folder << '\n';
    return true;
}

// Gives a listing only when the source exists and could be read. In both other cases the reason is
// already on `err`, and the caller only has to return its failure code.
std::optional<FolderListing> list_operand(const std::string& folder, std::ostream& err) {
    if (no_such_folder(folder, err)) return std::nullopt;
    FolderListing listing = list_source(folder);
    if (!listing.error.empty()) {
        err << "kolvane-cli: cannot read " << folder << ": " << listing.error << '\n';
        return std::nullopt;
    }
    return listing;
}

// Describes a model that failed to read as well: the error field is set and the rest shows
// whatever was read before the failure.
std::string model_json(const rw::Model& model) {
    JsonWriter w;
    w.begin_object();
    w.field("name", model.name);
    w.field("error", model.error);
    const rw::Stats st = model.stats();
    w.key("stats").begin_array().value(st.geometries).value(st.vertices).value(st.triangles).value(st.materials);
    w.end_array();
    // One placement serves the bounds, the guessed up axis, the frame positions and the shown
    // flags, so all of them describe the same arrangement of parts.
    const Placement placement = place_model(model);
    const rw::Bounds b = placed_bounds(model, placement);
    w.key("bounds").begin_object();
    vec3_array(w, "min", b.min);
    vec3_array(w, "max", b.max);
    vec3_array(w, "centre", b.centre);
    w.field("radius", b.radius);
    w.end_object();
    w.field("up_axis_guess", up_axis_text(guess_up_axis(model, placement)));
    latin1_array(w, "frame_names", model.frame_names);
    latin1_array(w, "atomic_names", model.atomic_names);
    latin1_array(w, "display_names", model.display_names());
    // Where the parts hang: each frame's world position, and whether each atomic is drawn.
    w.key("frames").begin_array();
    for (const PlacedFrame& f : placement.frames) {
        w.begin_object();
        w.field("name", rw::latin1_to_utf8(f.name));
        w.field("parent", std::int64_t(f.parent));
        // The matrices are indexed row first, so a frame's translation is the fourth element of
        // its first three rows.
        const std::array<double, 3> position{f.world[0][3], f.world[1][3], f.world[2][3]};
        vec3_array(w, "position", position);
        w.end_object();
    }
    w.end_array();
    w.key("atomics").begin_array();
    for (std::size_t a = 0; a < model.atomics.size(); ++a) {
        w.begin_object();
        w.field("frame", std::uint64_t(model.atomics[a].frame));
        w.field("geometry", std::uint64_t(model.atomics[a].geometry));
        // The shown flags run parallel to the model's atomics, so the same index serves both.
        w.field("shown", bool(placement.atomic_shown[a]));
        w.end_object();
    }
    w.end_array();
    // A failed model keeps the geometries read before the failure; its wanted set is theirs
    // (though the window never ranks it).
    latin1_array(w, "wanted", sorted_names(wanted_textures(model)));
    w.key("geometries").begin_array();
    for (const auto& g : model.geometries) geometry_json(w, g);
    w.end_array();
    w.key("collision").begin_array();
    // Collision stored inside the model is printed in the layout of the `col` command, with the
    // model's name in place of a file name and the entry's index within the embedded data.
    rw::for_each_col_entry(model.collision, rw::ColRead::full,
                           [&](std::size_t i, rw::ColEntry&& e) { col_entry_json(w, model.name, i, e); });
    w.end_array();
    w.end_object();
    return w.take();
}

// Reads the file in two ways: "names" comes from the reader that fetches texture names alone, and
// "textures" from the full decode. The line therefore lets the two be compared. Pixels appear only
// as a digest of the decoded RGBA bytes.
std::string txd_json(const std::string& path) {
    const std::vector<std::string> names = rw::texture_names(path);
    const rw::TextureDict dict(path);
    JsonWriter w;
    w.begin_object();
    w.field("name", dict.name);
    w.field("error", dict.error);
    latin1_array(w, "names", names);
    w.key("textures").begin_array();
    for (const auto& t : dict.textures) {
        w.begin_object();
        w.field("name", rw::latin1_to_utf8(t.name));
        w.field("mask", rw::latin1_to_utf8(t.mask));
        w.field("width", t.width);
        w.field("height", t.height);
        w.field("rgba_sha256", sha256_hex(t.rgba.data(), t.rgba.size()));
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

// Models are read on the workers and their lines printed in the order of `files`. A model that
// fails to read still gives a line with its error, and the exit code stays EXIT_OK.
int cmd_model(const std::vector<std::string>& files, unsigned jobs, std::ostream& out) {
    for_each_in_order<std::string>(
        files.size(), jobs, [&](std::size_t i) { return model_json(rw::Model(files[i])); },
        [&](std::size_t, std::string&& line) { out << line << '\n' << std::flush; });
    return EXIT_OK;
}

int cmd_txd(const std::vector<std::string>& files, unsigned jobs, std::ostream& out) {
    for_each_in_order<std::string>(
        files.size(), jobs, [&](std::size_t i) { return txd_json(files[i]); },
        [&](std::size_t, std::string&& line) { out << line << '\n' << std::flush; });
    return EXIT_OK;
}

// A dictionary that cannot be read gives one line with its error, and no output folder is made for
// it. After that each texture gets its own line, and one that cannot be written does not stop
// those after it.
int cmd_textures(const std::string& txd, const std::string& out_dir, std::ostream& out, std::ostream& err) {
    const rw::TextureDict dict(txd);
    if (!dict.error.empty()) {
        JsonWriter w;
        w.begin_object().field("name", dict.name).field("error", dict.error).end_object();
        print_line(out, w);
        return EXIT_OK;
    }
    if (!make_output_folder(out_dir, err)) return EXIT_RUN_FAILURE;

    // Files written earlier by this tool may be replaced, but two textures of one dictionary
    // (duplicate names, names that clean to the same stem) must each get a file of their own.
    std::unordered_set<std::string> used;
    for (const auto& t : dict.textures) {
        const std::string stem = texture_file_stem(t.name);
        const std::string file = unused_file_name(stem, ".png", used);

        std::string reason;
        const bool ok = write_png_file(t, path_in(out_dir, file), reason);

        JsonWriter w;
        w.begin_object().field("texture", rw::latin1_to_utf8(t.name));
        if (ok)
            w.field("file", file).field("width", t.width).field("height", t.height);
        else
            w.field("error", "cannot write " + file);
        w.end_object();
        print_line(out, w);
    }
    return EXIT_OK;
}

// Ranks the folder's dictionaries, and its collision where there is some, for each model. Kept
// stores from an earlier run spare reading files again, and new ones are gathered on the way and
// saved at the end if they differ.
int cmd_rank(const std::string& folder_arg, bool all, unsigned jobs, std::ostream& out, std::ostream& err) {
    // Made absolute first because the folder's path selects the store files below: the same folder
    // given as "." or by its full path should lead to the same stores.
    const std::string folder = absolute_clean_path(folder_arg);
    const std::optional<FolderListing> listed = list_operand(folder, err);
    if (!listed) return EXIT_RUN_FAILURE;
    const FolderListing& listing = *listed;
    // What was read of the folder is kept where the window keeps its dictionary names, so a
    // ranking of a folder read before reads only the files that changed since.
    const std::string stores = user_cache_folder_path();
    // Nothing is kept without a cache folder, nor when the stores would lie inside the folder
    // being ranked, where saving them would add files to the very folder that is read.
    const bool keep = !stores.empty() && !store_lies_in(stores, folder);
    const std::string names_file = keep ? kept_store_file(stores + "/dictionary-names", folder, NAMES_SUFFIX) : "";
    const std::string keys_file = keep ? kept_store_file(stores + "/pairing-keys", folder, KEYS_SUFFIX) : "";
    // The clock is read once, so dictionaries, collision files and models are all judged against
    // the same moment.
    const std::int64_t now_s = seconds_now();

    const NameStore known_names = load_name_store(names_file);
    NameStore fresh_names;
    std::size_t dictionaries_read = 0;
    // The callback answers true each time, so the build is not told to stop and its result is
    // dereferenced at once. Without stores both store pointers are null.
    const TextureIndex index = *build_texture_index(listing.txds, jobs, [](std::size_t) { return true; },
                                                    keep ? &known_names : nullptr, keep ? &fresh_names : nullptr,
                                                    &dictionaries_read, now_s);
    const PairingStore known = load_pairing_store(keys_file);
    PairingStore fresh;
    std::size_t read = 0;
    // Puts the collision entries it keeps into `fresh` and counts the files it had to read in
    // `read`. Both are added to later, as the models finish.
    const ColIndex collision = index_with_kept_cols(listing.cols, &known, &fresh, jobs, &read, now_s);
    // A box to compare with the entries' needs the vertices.
    const bool geometry = collision.size() > 0;
    // Runs on the workers, so it only reads the shared indexes and the known store. What it learns
    // of the model goes back with the finished line, and the in-order step below puts it into
    // `fresh`.
    const auto rank_one = [&](std::size_t i) {
        const std::string& path = listing.dffs[i];
        Keyed<KeptModel> k = model_keys(path, &known, geometry, now_s);
        const KeptModel& model = k.kept;
        // The window never ranks a model that failed to read; its wanted set is still data.
        const NameSet wanted(model.wanted.begin(), model.wanted.end());
        std::vector<RankedDict> ranking;
        std::vector<ColCandidate> candidates;
        // With an error both lists stay empty, and the line still comes out with the error and the
        // wanted count.
        if (model.error.empty()) {
            ranking = rank_dictionaries(index, wanted, !all);
            // Collision embedded in the model is enough to rank by, even when the folder has no
            // collision files at all.
            if (collision.size() > 0 || !model.embedded.empty())
                candidates = rank_collision(collision, model.keys, model.embedded);
        }
        const TextureChain chain = chain_textures(index, ranking, wanted);
        JsonWriter w;
        w.begin_object();
        w.field("model", rw::file_name_of(path));
        w.field("error", model.error);
        w.field("wanted", std::uint64_t(wanted.size()));
        w.key("ranking").begin_array();
        for (const auto& r : ranking) w.begin_array().value(rw::file_name_of(r.path)).value(r.hits).end_array();
        w.end_array();
        borrowed_array(w, chain.borrowed);
        collision_candidates_json(w, candidates);
        w.end_object();
        return std::pair{w.take(), std::move(k)};
    };
    for_each_in_order<std::pair<std::string, Keyed<KeptModel>>>(
        listing.dffs.size(), jobs, rank_one, [&](std::size_t i, std::pair<std::string, Keyed<KeptModel>>&& done) {
            out << done.first << '\n';
            out.flush();
            read += done.second.read;
            // A model that is not settled is left out of the new store, so the next run finds
            // nothing kept for it and reads it again.
            if (done.second.settled) fresh.models.emplace(listing.dffs[i], std::move(done.second.kept));
        });
    // The count is compared as well as the reads, because a deleted file causes no read. With ten
    // dictionaries known and one since removed, nothing is read but nine entries are fresh, so the
    // store is still written and the stale entry goes.
    if (keep && (dictionaries_read > 0 || fresh_names.entries.size() != known_names.entries.size()))
        save_name_store(names_file, fresh_names);
    // The same test for the other store, over models and collision files together.
    if (keep && (read > 0 || fresh.models.size() != known.models.size() || fresh.cols.size() != known.cols.size()))
        save_pairing_store(keys_file, fresh);
    return EXIT_OK;
}

// Works in two stages. `pick` does the reading, ranking and heavy building on the workers; the
// in-order step then chooses a free stem, writes the files and prints one line per model, either
// for the pair or with the reason it was skipped.
int cmd_export_pairs(const std::string& folder_arg, const std::string& out_dir, const ExportPairsOptions& options,
                     std::ostream& out, std::ostream& err) {
    const std::optional<FolderListing> listed = list_operand(absolute_clean_path(folder_arg), err);
    if (!listed) return EXIT_RUN_FAILURE;
    const FolderListing& listing = *listed;
    if (!make_output_folder(out_dir, err)) return EXIT_RUN_FAILURE;
    // A run that was killed may have left its temporaries; they hold no finished pair.
    remove_copy_temporaries(out_dir);
    const TextureIndex index = build_texture_index(listing.txds, options.jobs);
    // Without the collision option the index is empty, which also lets `pick` read models by names
    // alone when only copies are wanted.
    const ColIndex collision = options.collision ? build_col_index(listing.cols, options.jobs) : ColIndex();

    // The folder's own files are never replaced, not even with --overwrite: OUTDIR may be the
    // folder itself, and a later pair may still need the file as its source.
    std::set<fs::path> inputs;
    // Canonical paths resolve links and relative parts, so one file reached by two spellings
    // compares as one. A path that cannot be resolved is left out of the set.
    for (const auto* list : {&listing.dffs, &listing.txds, &listing.cols})
        for (const auto& p : *list) {
            std::error_code ec;
            const fs::path c = fs::canonical(platform::path_of(p), ec);
            if (!ec) inputs.insert(c);
        }
    // A target that does not exist yet has no canonical path, so the error code is set and it
    // counts as no input.
    const auto is_input = [&](const std::string& p) {
        std::error_code ec;
        const fs::path c = fs::canonical(platform::path_of(p), ec);
        return !ec && inputs.count(c) > 0;
    };

    // Reading and ranking run ahead on the workers; names are handed out and files copied in
    // folder order, so the result is the same for any number of threads.
    struct Pick {
        // An early return in `pick` leaves the later fields empty, and the in-order step reads
        // them in the same order: first the error, then whether there is a best dictionary, then
        // its hits.
        std::string error;
        std::size_t wanted = 0;
        std::optional<RankedDict> best;
        std::string offered;  // the export dialog's answer when its name is taken as offered
        GlbDraft glb;         // when a .glb is made of it
        std::optional<ColCandidate> col;              // the collision taken along
        // Decides whether a .col is written. It can be empty while `col` is set, when the bytes of
        // the chosen candidate could not be had.
        std::optional<std::vector<std::uint8_t>> col_bytes;
        std::optional<MergedDictionary> merged;  // with --merge-dictionary
    };
    // Called from several threads at once, so it touches no shared state but the indexes, and only
    // to read them. It must not choose file names, since those depend on the pairs before it.
    const auto pick = [&](std::size_t i) {
        const std::string& path = listing.dffs[i];
        // Copies need only the names and the ranking; a .glb, and a box to pair collision by,
        // need the geometry itself.
        const bool names_only = options.format == PairFormat::dff && collision.size() == 0;
        const rw::Model model(path, names_only ? rw::ModelRead::names : rw::ModelRead::full);
        Pick p;
        p.error = model.error;
        if (!p.error.empty()) return p;
        const NameSet wanted = wanted_textures(model);
        p.wanted = wanted.size();
        // When no dictionary matches, the ranking still holds them all, so its front can have zero
        // hits. That is why the hits are tested apart from whether `best` is set.
        const std::vector<RankedDict> ranking = rank_dictionaries(index, wanted, true);
        if (!ranking.empty()) p.best = ranking.front();
        p.offered = default_export_name(&model, path);
        if (options.collision) {
            const std::vector<ColCandidate> candidates = model_collision(collision, model, path);
            if (!candidates.empty()) {
                p.col = candidates.front();
                p.col_bytes = collision_bytes(model, *p.col);
            }
        }
        // The same conditions make the in-order step skip the pair, so the costly merging and .glb
        // building below are spared for it.
        if (!p.best || (p.best->hits == 0 && !options.include_unmatched)) return p;
        const TextureChain chain = chain_textures(index, ranking, wanted, options.borrow_textures);
        // A merged dictionary replaces the copied .txd, so it is of no use when only a .glb is
        // made.
        if (options.merge_dictionary && options.format != PairFormat::glb) p.merged = merge_dictionary(chain);
        if (options.format != PairFormat::dff) {
            // The costly part of a .glb is built here, side by side with other models; only its
            // name waits for the pair's turn.
            // Names no dictionary of the chain holds get Kolvane's stand-ins, where it has one.
            const std::shared_ptr<const rw::TextureDict> dict = drawn_dictionary(chain, wanted, true);
            GlbOptions glb_options;
            glb_options.up_axis = guess_up_axis(model);
            glb_options.place.all_parts = options.all_parts;
            glb_options.place.borrow_textures = options.borrow_textures;
            // Textures on every core too, not only models side by side: a large dictionary at
            // the end of the folder would otherwise keep one core busy and leave the others idle.
            glb_options.threads = 0;
            p.glb = draft_glb(model, dict.get(), glb_options);
        }
        return p;
    };

    std::unordered_set<std::string> used;  // case-folded stems handed out in this run
    // Runs in folder order, one pair after another. The stem a pair gets depends on the stems
    // already in `used`, so this part cannot move to the workers without making names depend on
    // timing.
    for_each_in_order<Pick>(listing.dffs.size(), options.jobs, pick, [&](std::size_t i, Pick&& p) {
        const std::string& path = listing.dffs[i];
        const std::string model_file = rw::file_name_of(path);
        const auto skip = [&](const std::string& reason) {
            JsonWriter w;
            w.begin_object().field("model", model_file).field("skipped", reason).end_object();
            print_line(out, w);
        };
        if (!p.error.empty()) return skip(p.error);
        if (!p.best) return skip("no dictionary");
        const RankedDict& best = *p.best;
        // The ranking keeps every dictionary when none matches; the first of those is no pair.
        if (best.hits == 0 && !options.include_unmatched) return skip("no matching dictionary");
        const std::string& offered = p.offered;
        const std::string base = clean_export_stem(offered, offered);
        // The format dff gives copies only, glb gives the .glb only, and both sets the two flags
        // together.
        const bool copies = options.format != PairFormat::glb, glb = options.format != PairFormat::dff;
        std::vector<std::string> extensions;  // all four bytes long, so one stem fits them all
        if (copies) extensions = {".dff", ".txd"};
        if (glb) extensions.push_back(".glb");
        const bool col = p.col_bytes.has_value();
        if (col) extensions.push_back(".col");
        std::string stem, reason;
        std::vector<std::string> targets;
        // Tries number k for the whole pair. As a side effect it leaves the candidate in `stem`
        // and `targets`, so after a free answer those hold the accepted names. One taken target
        // rejects the number: if the .dff and .txd are free but the .glb exists, all three move on
        // to the next number.
        const auto use = [&](int k) {
            const std::string first_name = numbered_file_name(base, k, extensions.front());
            // Cuts the four bytes of the extension off again: "car.dff" has seven, which leaves
            // "car".
            stem = first_name.substr(0, first_name.size() - 4);
            if (used.count(fold_case(stem))) return NameUse::taken;
            targets.clear();
            for (const std::string& extension : extensions) targets.push_back(path_in(out_dir, stem + extension));
            // Stands before the overwrite test, so the option cannot free a name that belongs to
            // one of the folder's own files.
            for (const std::string& target : targets)
                if (is_input(target)) return NameUse::taken;
            if (options.overwrite) return NameUse::free;
            // An answer other than free is passed on as it came. If the search ends without a free
            // name, `reason` is what the skipped line reports.
            for (const std::string& target : targets)
                if (const NameUse u = name_use(target, reason); u != NameUse::free) return u;
            return NameUse::free;
        };
        // Checked before a name is chosen, so a pair skipped here uses up no stem.
        if (p.merged && !p.merged->error.empty()) return skip(p.merged->error);
        if (!first_free_number(use)) return skip(reason);
        // Recorded before anything is written. If the .glb or the copying fails after this, the
        // stem stays taken and no later pair in the run gets it.
        used.insert(fold_case(stem));

        std::vector<CopyJob> jobs;
        // The targets follow the order of `extensions`, so with copies the first two are the .dff
        // and the .txd. The jobs point into `p` and `made`, which therefore have to live,
        // unchanged, until the copying is done.
        if (copies) jobs = pair_copies(path, targets[0], best.path, targets[1], p.merged ? &*p.merged : nullptr);
        Glb made;
        if (glb) {
            // The draft was built without its name, because the stem is only known now.
            made = finish_glb(std::move(p.glb), stem);
            if (!made.error.empty()) return skip(made.error);
            // The .glb is the third target after two copies and the first when it is made alone.
            jobs.push_back({{}, targets[copies ? 2 : 0], &made.bytes});
        }
        // The .col extension is added last, so its target is at the back whatever the format.
        if (col) jobs.push_back({{}, targets.back(), &*p.col_bytes});
        // Everything of one pair or nothing of it.
        if (const auto failure = copy_files_preserving(jobs)) return skip("copy failed: " + failure->reason);
        JsonWriter w;
        w.begin_object();
        w.field("model", model_file);
        w.field("dictionary", rw::file_name_of(best.path));
        w.field("hits", best.hits);
        w.field("wanted", std::uint64_t(p.wanted));
        w.field("stem", stem);
        if (p.merged) borrowed_array(w, p.merged->merged);
        if (glb) {
            w.field("glb", stem + ".glb");
            w.field("vertices", made.vertices).field("triangles", made.triangles).field("textures", made.textures);
        }
        if (col) {
            w.field("col", stem + ".col");
            w.key("collision").begin_array();
            w.value(p.col->path.empty() ? std::string("embedded") : rw::file_name_of(p.col->path));
            w.value(rw::latin1_to_utf8(p.col->name)).end_array();
        }
        w.end_object();
        print_line(out, w);
    });
    return EXIT_OK;
}

// An unknown name gives no value, which leaves it to the caller to refuse it. The match is exact,
// so "GLB" is unknown.
std::optional<PairFormat> pair_format(const std::string& name) {
    if (name == "dff") return PairFormat::dff;
    if (name == "glb") return PairFormat::glb;
    if (name == "both") return PairFormat::both;
    return std::nullopt;
}

// A model, textured from a dictionary when one is given, as one .glb. Written whole or not at
// all, like every copy the CLI makes.
int cmd_gltf(const std::string& model_path, const std::optional<std::string>& txd_path, const std::string& out_path,
             bool all_parts, bool collision, bool borrow, std::ostream& out, std::ostream& err) {
    const std::string model_file = rw::file_name_of(model_path);
    // Prints the one line of a failed run and returns the failure code, so a caller can print and
    // leave in a single return. Unlike the batch commands, this one has a single model and fails
    // with it.
    const auto report = [&](const char* kind, const std::string& text) {
        JsonWriter w;
        w.begin_object().field("model", model_file).field(kind, text).end_object();
        print_line(out, w);
        return EXIT_RUN_FAILURE;
    };
    if (is_folder(out_path)) {
        err << "kolvane-cli: " << out_path << " is a folder\n";
        return EXIT_RUN_FAILURE;
    }
    const rw::Model model(model_path);
    if (!model.error.empty()) return report("skipped", model.error);
    std::shared_ptr<const rw::TextureDict> dict;
    std::vector<Borrowed> borrowed;
    if (txd_path) {
        // DICT first, then what the other dictionaries of its folder lend in rank order.
        TextureChain chain;
        // This alone is the chain when nothing is to be borrowed or the dictionary's folder cannot
        // serve as a source.
        chain.first = *txd_path;
        const std::string folder = parent_folder(absolute_clean_path(*txd_path));
        if (borrow && is_source(folder)) {
            const FolderListing listing = list_source(folder);
            const TextureIndex index = build_texture_index(listing.txds, default_jobs());
            const NameSet wanted = wanted_textures(model);
            const std::string first = absolute_clean_path(*txd_path);
            // The dictionary the user named is passed as the first, so it leads the chain even
            // when another in its folder has more hits. Its path is made absolute like the
            // folder's, so that it can match the listed paths.
            chain = chain_textures(index, rank_dictionaries(index, wanted, true), wanted, true, first);
        }
        dict = drawn_dictionary(chain, wanted_textures(model), true);
        borrowed = chain.borrowed;
    }

    GlbOptions options;
    options.name = default_export_name(&model, model_path);
    options.up_axis = guess_up_axis(model);
    options.place.all_parts = all_parts;
    // The model's first candidate, as rank lists it among the files beside it.
    std::optional<ColCandidate> col;
    // The options keep a pointer to the first element, so this vector has to outlive build_glb and
    // must not change once the pointer is taken.
    std::vector<rw::ColEntry> entry;
    if (collision) {
        const FolderListing beside = list_source(parent_folder(absolute_clean_path(model_path)));
        // Collision files are looked for in the model's own folder, not in the dictionary's, which
        // may be another one.
        const std::vector<ColCandidate> candidates =
            model_collision(build_col_index(beside.cols), model, absolute_clean_path(model_path));
        if (!candidates.empty()) {
            if (const auto bytes = collision_bytes(model, candidates.front())) {
                entry = rw::read_col_entries(*bytes);
                col = candidates.front();
            }
        }
        if (!entry.empty()) options.collision = &entry.front();
    }
    options.place.borrow_textures = borrow;
    // Without a dictionary the pointer is null and the model is built with no dictionary to
    // texture it from.
    const Glb glb = build_glb(model, dict.get(), options);
    if (!glb.error.empty()) return report("error", glb.error);
    // A single job with no source path: the bytes come from memory, so `glb` has to live until the
    // call returns.
    if (const auto failure = copy_files_preserving({{{}, out_path, &glb.bytes}})) return report("error", failure->reason);

    JsonWriter w;
    w.begin_object();
    w.field("model", model_file);
    if (dict) {
        w.field("dictionary", rw::file_name_of(*txd_path));
        // An error in the dictionary does not stop the export. The file is already written by now,
        // and the line carries the error beside its name.
        if (!dict->error.empty()) w.field("dictionary_error", dict->error);
        borrowed_array(w, borrowed);
    } else {
        w.key("dictionary").null();
    }
    w.field("file", out_path);
    w.field("up_axis", up_axis_text(options.up_axis));
    w.field("vertices", glb.vertices);
    w.field("triangles", glb.triangles);
    w.field("textures", glb.textures);
    w.field("bytes", std::uint64_t(glb.bytes.size()));
    // The key appears only when collision was asked for, and null then means that none was found.
    // A reader can thus tell "not asked" from "asked, but none there".
    if (collision) {
        w.key("collision");
        if (col)
            w.begin_array()
                .value(col->path.empty() ? std::string("embedded") : rw::file_name_of(col->path))
                .value(rw::latin1_to_utf8(col->name))
                .end_array();
        else
            w.null();
    }
    w.end_object();
    print_line(out, w);
    return EXIT_OK;
}

}  // namespace kolvane::cli
