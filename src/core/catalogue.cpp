/*
 * Builds the gallery's record of a model and answers searches and cell texts from it. An entry
 * starts as pending_entry, with only its path and file name, and catalogue_entry replaces it with
 * one filled from the model and the ranked dictionaries. Searching never goes back to the files:
 * the searchable fields are folded into one string beforehand, and a query folded the same way is
 * looked for in it. Whoever changes a searchable field must therefore rebuild search_text.
 */
#include "core/catalogue.h"

#include <algorithm>
#include <unordered_set>

#include "core/export_names.h"
#include "core/listing.h"
#include "rw/text.h"

namespace kolvane {

namespace {

// A newline cannot be typed into the search field, so no query matches across two fields.
constexpr char FIELD_SEPARATOR = '\n';

void add_field(std::string& text, std::string_view utf8) {
    if (!text.empty()) text.push_back(FIELD_SEPARATOR);
    text += fold_case_utf8(utf8);
}

}  // namespace

std::string catalogue_search_text(const CatalogueEntry& e) {
    std::string text;
    add_field(text, e.file_name);
    for (const auto& n : e.names) add_field(text, rw::latin1_to_utf8(n));
    for (const auto& n : e.wanted) add_field(text, rw::latin1_to_utf8(n));
    if (!e.dictionary.empty()) add_field(text, rw::file_name_of(e.dictionary));
    return text;
}

// Folding never changes the length, so it works in place on a copy. É, C3 89, becomes C3 A9.
std::string fold_case_utf8(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto u = static_cast<unsigned char>(out[i]);
        if (u >= 'A' && u <= 'Z') {
            out[i] = char(u + 0x20);
        } else if (u == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE are C3 80..C3 9E; their small forms are C3 A0..C3 BE.
            const auto v = static_cast<unsigned char>(out[i + 1]);
            // C3 97 is the multiplication sign, which has no small form.
            if (v >= 0x80 && v <= 0x9E && v != 0x97) out[i + 1] = char(v + 0x20);
            // Steps over the second byte of the pair, which has been dealt with.
            ++i;
        }
    }
    return out;
}

CatalogueEntry pending_entry(const std::string& path) {
    CatalogueEntry e;
    e.path = path;
    e.file_name = rw::file_name_of(path);
    e.search_text = catalogue_search_text(e);
    return e;
}

CatalogueEntry catalogue_entry(const std::string& path, const TextureIndex& index) {
    CatalogueEntry e = pending_entry(path);
    // Set before reading, so a model that fails counts as ready too; it keeps the search text of
    // its file name alone.
    e.ready = true;
    const rw::Model model(path, rw::ModelRead::names);
    if (!model.error.empty()) {
        e.error = model.error;
        e.error_kind = model.error_kind;
        return e;
    }
    e.names = model.display_names();
    // Taken before the frame names join the list, as it marks where the display names end.
    e.display_count = e.names.size();
    e.caption = model_name(model);
    // Seeded with the display names, so a frame repeating one of them, or an earlier frame, is not
    // listed twice.
    std::unordered_set<std::string> taken(e.names.begin(), e.names.end());
    for (const auto& n : model.frame_names)
        if (!n.empty() && taken.insert(n).second) e.names.push_back(n);
    const NameSet wanted = wanted_textures(model);
    e.wanted = sorted_names(wanted);
    e.stats = model.stats();
    // The filter cannot change which dictionary comes first; it only drops those after it.
    const std::vector<RankedDict> ranked = rank_dictionaries(index, wanted, true);
    if (!ranked.empty()) {
        e.dictionary = ranked.front().path;
        e.hits = ranked.front().hits;
        // No dictionary is named here, so the chain starts from the first ranked, the same one
        // stored in `dictionary`.
        e.borrowed = chain_textures(index, ranked, wanted).borrowed;
    }
    // Last, because the text pending_entry made knows nothing of the names, textures and
    // dictionary found since.
    e.search_text = catalogue_search_text(e);
    return e;
}

std::vector<int> filter_catalogue(const std::vector<CatalogueEntry>& entries, std::string_view query) {
    std::vector<int> shown;
    shown.reserve(entries.size());
    if (query.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i) shown.push_back(int(i));
        return shown;
    }
    // Both sides are folded by the same function, so a plain byte search ignores case.
    const std::string folded = fold_case_utf8(query);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].search_text.find(folded) != std::string::npos) shown.push_back(int(i));
    }
    return shown;
}

std::string cell_caption(const CatalogueEntry& entry) {
    // Empty for a model that is unread or failed, and the cell then shows its file name.
    if (!entry.caption.empty()) return entry.caption;
    return entry.file_name;
}

std::string cell_detail(const CatalogueEntry& entry, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < std::min(count, entry.wanted.size()); ++i) {
        if (i > 0) out += ", ";
        out += rw::latin1_to_utf8(entry.wanted[i]);
    }
    return out;
}

std::string cell_tool_tip(const CatalogueEntry& entry) {
    std::string out = entry.file_name;
    // Each early return stops at what is known: the name alone while unread, the name and error
    // after a failure.
    if (!entry.ready) return out;
    if (!entry.error.empty()) return out + "\n" + entry.error;
    const rw::Stats& s = entry.stats;
    out += "\n" + std::to_string(s.geometries) + " geometry, " + group_thousands(s.vertices) + " verts, " +
           group_thousands(s.triangles) + " tris, " + std::to_string(s.materials) + " materials";
    if (entry.dictionary.empty()) return out + "\nNo texture dictionary";
    return out + "\n" + rank_label({entry.dictionary, entry.hits}, entry.wanted.size());
}

}  // namespace kolvane
