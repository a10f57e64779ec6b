/*
 * Keeps entries in a list, most recently used first, with a map from key to list node: a find
 * moves its node to the front, and adding evicts from the back until the newcomer fits.
 */
#include "core/dict_store.h"

namespace kolvane {

namespace {

std::uint64_t decoded_bytes(const rw::TextureDict& dict) {
    std::uint64_t total = 0;
    for (const auto& texture : dict.textures) total += texture.rgba.size();
    return total;
}

}  // namespace

std::shared_ptr<const rw::TextureDict> DictStore::find(const std::string& key) {
    const auto it = _by_key.find(key);
    if (it == _by_key.end()) return nullptr;
    // Relinks the node without copying it, so the iterator in the map stays valid.
    _order.splice(_order.begin(), _order, it->second);
    return it->second->dict;
}

void DictStore::keep(const std::string& key, std::shared_ptr<const rw::TextureDict> dict) {
    const std::uint64_t bytes = decoded_bytes(*dict);
    if (bytes > _budget || _by_key.count(key)) return;
    while (!_order.empty() && _held + bytes > _budget) {
        _held -= _order.back().bytes;
        // Before pop_back, which destroys the key read here.
        _by_key.erase(_order.back().key);
        _order.pop_back();
    }
    _order.push_front({key, std::move(dict), bytes});
    _by_key[key] = _order.begin();
    _held += bytes;
}

}  // namespace kolvane
