#include "core/chain.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "rw/text.h"

namespace kolvane {

TextureChain chain_textures(const TextureIndex& index, const std::vector<RankedDict>& ranked, const NameSet& wanted,
                            bool borrow, const std::string& first) {
    TextureChain chain;
    chain.first = !first.empty() ? first : ranked.empty() ? std::string() : ranked.front().path;
    // A holder of a wanted name has a hit, so the ranking lists it whatever its filter.
    std::unordered_map<std::string_view, std::size_t> place;
    for (std::size_t r = 0; r < ranked.size() && ranked[r].hits > 0; ++r) place.emplace(ranked[r].path, r);
    std::vector<std::size_t> used_places;
    for (const std::string& name : sorted_names(wanted)) {
        const std::vector<std::uint32_t>& holders = index.holders(name);
        bool own = false;
        std::size_t best = ranked.size();
        for (std::uint32_t i : holders) {
            const std::string& path = index.paths()[i];
            if (path == chain.first) {
                own = true;
                break;
            }
            const auto it = place.find(path);
            if (it != place.end()) best = std::min(best, it->second);
        }
        if (own || chain.first.empty()) {
            if (!own) chain.unsupplied.push_back(name);
            continue;
        }
        if (!borrow || best == ranked.size()) {
            chain.unsupplied.push_back(name);
            continue;
        }
        chain.borrowed.push_back({name, ranked[best].path});
        used_places.push_back(best);
    }
    if (!chain.first.empty()) chain.dictionaries.push_back(chain.first);
    std::sort(used_places.begin(), used_places.end());
    used_places.erase(std::unique(used_places.begin(), used_places.end()), used_places.end());
    for (std::size_t r : used_places) chain.dictionaries.push_back(ranked[r].path);
    return chain;
}

std::size_t append_borrowed(rw::TextureDict& into, const TextureChain& chain, const DictionarySource& source) {
    std::size_t appended = 0;
    // Suppliers in the chain's order, each read once for all the names it lends.
    for (std::size_t d = 1; d < chain.dictionaries.size(); ++d) {
        const std::string& path = chain.dictionaries[d];
        const std::shared_ptr<const rw::TextureDict> supplier = source(path);
        if (!supplier) continue;
        for (const Borrowed& b : chain.borrowed) {
            if (b.path != path) continue;
            const auto it = std::find_if(supplier->textures.begin(), supplier->textures.end(),
                                         [&](const rw::Texture& t) { return rw::latin1_lower(t.name) == b.name; });
            if (it == supplier->textures.end()) continue;
            into.textures.push_back(*it);
            ++appended;
        }
    }
    return appended;
}

}  // namespace kolvane
