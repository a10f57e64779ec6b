/*
 * Decides which dictionary supplies each texture a model wants, and carries that decision out in
 * two ways. chain_textures works from the index and the ranking alone, without opening a
 * dictionary. Its result then goes either to drawn_dictionary, which joins decoded textures in
 * memory for display, or to merge_dictionary, which joins the stored chunks into the bytes of a
 * new file. Both match lower-cased names and skip a supplier that no longer has its texture, so a
 * result may hold fewer textures than the chain promised.
 */
#include "core/chain.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/stand_ins.h"
#include "rw/files.h"
#include "rw/text.h"

namespace kolvane {

TextureChain chain_textures(const TextureIndex& index, const std::vector<RankedDict>& ranked, const NameSet& wanted,
                            bool borrow, const std::string& first) {
    TextureChain chain;
    // A dictionary the caller names goes ahead of the ranking, even when it is not the best or not
    // ranked at all.
    chain.first = !first.empty() ? first : ranked.empty() ? std::string() : ranked.front().path;
    // A holder of a wanted name has a hit, so the ranking lists it whatever its filter.
    std::unordered_map<std::string_view, std::size_t> place;
    // Maps each path to its rank. The loop ends at the first dictionary without hits, so it counts
    // on the ranking placing those last. The keys point into `ranked`, which must stay unchanged
    // while the map is in use.
    for (std::size_t r = 0; r < ranked.size() && ranked[r].hits > 0; ++r) place.emplace(ranked[r].path, r);
    std::vector<std::size_t> used_places;
    for (const std::string& name : sorted_names(wanted)) {
        const std::vector<std::uint32_t>& holders = index.holders(name);
        bool own = false;
        // One past the last rank, meaning that no ranked holder has been found.
        std::size_t best = ranked.size();
        for (std::uint32_t i : holders) {
            const std::string& path = index.paths()[i];
            if (path == chain.first) {
                own = true;
                break;
            }
            const auto it = place.find(path);
            // The index lists holders in its own order, so the lowest rank is sought: a name held
            // at ranks 2 and 1 comes from rank 1.
            if (it != place.end()) best = std::min(best, it->second);
        }
        // A name the first dictionary holds needs no entry in any list.
        if (own) continue;
        // Without a first dictionary there is nothing to lend to, so every wanted name ends up
        // unsupplied.
        if (chain.first.empty() || !borrow || best == ranked.size()) {
            chain.unsupplied.push_back(name);
            continue;
        }
        chain.borrowed.push_back({name, ranked[best].path});
        used_places.push_back(best);
    }
    if (!chain.first.empty()) chain.dictionaries.push_back(chain.first);
    // Names were visited alphabetically, so the ranks come mixed and repeated: 3, 1, 3 becomes 1,
    // 3, and each supplier is listed once in rank order.
    std::sort(used_places.begin(), used_places.end());
    used_places.erase(std::unique(used_places.begin(), used_places.end()), used_places.end());
    for (std::size_t r : used_places) chain.dictionaries.push_back(ranked[r].path);
    return chain;
}

namespace {

// Each supplier once, in the order it first lends.
std::vector<std::string> suppliers(const std::vector<Borrowed>& borrowed) {
    std::vector<std::string> out;
    for (const Borrowed& b : borrowed)
        if (std::find(out.begin(), out.end(), b.path) == out.end()) out.push_back(b.path);
    return out;
}

}  // namespace

std::size_t append_borrowed(rw::TextureDict& into, const std::vector<Borrowed>& borrowed, const DictionarySource& source) {
    std::size_t appended = 0;
    // Going supplier by supplier asks the source for each only once, so textures are appended in
    // groups: a from C, b from B and c from C arrive as a, c, b.
    for (const std::string& path : suppliers(borrowed)) {
        const std::shared_ptr<const rw::TextureDict> supplier = source(path);
        if (!supplier) continue;
        for (const Borrowed& b : borrowed) {
            if (b.path != path) continue;
            const auto it = std::find_if(supplier->textures.begin(), supplier->textures.end(),
                                         [&](const rw::Texture& t) { return rw::latin1_lower(t.name) == b.name; });
            if (it == supplier->textures.end()) continue;
            // A copy, since the supplier is const and may be in use elsewhere.
            into.textures.push_back(*it);
            ++appended;
        }
    }
    return appended;
}

MergedDictionary merge_dictionary(const TextureChain& chain) {
    MergedDictionary out;
    try {
        // Read outside the inner try: a supplier that cannot be read is passed over, but without
        // the first dictionary there is nothing to extend and the whole merge fails.
        const rw::FileBytes first = rw::read_file_bytes(chain.first);
        std::vector<std::vector<std::uint8_t>> copies;
        for (const std::string& path : suppliers(chain.borrowed)) {
            rw::FileBytes supplier;
            try {
                supplier = rw::read_file_bytes(path);
            } catch (const rw::ReadError&) {
                continue;  // gone since it was indexed: it lends nothing
            }
            const std::vector<rw::StoredTexture> whole = rw::whole_textures(supplier);
            for (const Borrowed& b : chain.borrowed) {
                if (b.path != path) continue;
                const auto it = std::find_if(whole.begin(), whole.end(), [&](const rw::StoredTexture& t) {
                    return rw::latin1_lower(t.name) == b.name;
                });
                if (it == whole.end()) continue;
                // Copied because `supplier` goes away at the end of this round, while the chunks
                // are needed once all suppliers have been read.
                copies.emplace_back(it->chunk.begin(), it->chunk.end());
                // Recorded together with its copy, so `merged` names exactly the textures handed
                // to append_textures.
                out.merged.push_back(b);
            }
        }
        const std::vector<rw::Bytes> chunks(copies.begin(), copies.end());
        auto bytes = rw::append_textures(first, chunks);
        if (!bytes) {
            // Every failure clears `merged`, so it never lists textures that are not in `bytes`.
            out.merged.clear();
            out.error = "cannot add textures to " + rw::file_name_of(chain.first);
            return out;
        }
        out.bytes = std::move(*bytes);
    } catch (const rw::ReadError& e) {
        out.merged.clear();
        out.error = e.line();
    } catch (const std::bad_alloc&) {
        out.merged.clear();
        out.error = "memory: out of memory";
    }
    return out;
}

std::vector<CopyJob> pair_copies(const std::string& model, const std::string& model_target, const std::string& dictionary,
                                 const std::string& dictionary_target, const MergedDictionary* merged) {
    // The job keeps the address of the merged bytes and an empty source path; `dictionary` is then
    // unused. Only the pointer is tested, not `merged->error`.
    if (merged != nullptr) return {{model, model_target}, {{}, dictionary_target, &merged->bytes}};
    return {{model, model_target}, {dictionary, dictionary_target}};
}

std::shared_ptr<const rw::TextureDict> chained_dictionary(const TextureChain& chain, const DictionarySource& source) {
    if (chain.first.empty()) return nullptr;
    // Stands in for a missing source by reading the file anew at each call, with no caching.
    const DictionarySource read = source ? source : [](const std::string& path) {
        return std::make_shared<const rw::TextureDict>(path);
    };
    if (!source) {
        // Read here, so extended in place: no copy of its pixels.
        auto own = std::make_shared<rw::TextureDict>(chain.first);
        append_borrowed(*own, chain.borrowed, read);
        return own;
    }
    std::shared_ptr<const rw::TextureDict> first = source(chain.first);
    // With nothing to borrow, the source's own object is handed on and no pixels are copied.
    if (!first || chain.borrowed.empty()) return first;
    auto chained = std::make_shared<rw::TextureDict>(*first);  // the source's may be shared
    append_borrowed(*chained, chain.borrowed, source);
    return chained;
}

std::shared_ptr<const rw::TextureDict> drawn_dictionary(const TextureChain& chain, const NameSet& wanted, bool stand_ins,
                                                        const DictionarySource& source) {
    std::shared_ptr<const rw::TextureDict> dict = chained_dictionary(chain, source);
    if (!stand_ins) return dict;
    const std::vector<std::string> lacking = lacking_names(dict.get(), wanted);
    return with_stand_ins(std::move(dict), lacking);
}

}  // namespace kolvane
