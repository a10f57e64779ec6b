// Decoded dictionaries kept for the models that share them, within a memory budget.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "rw/texture_dict.h"

namespace kolvane {

inline constexpr std::uint64_t DICT_STORE_BUDGET = std::uint64_t(256) << 20;

// By a key naming the dictionary's bytes (a digest or a path), least recently used dropped past
// the budget of decoded RGBA bytes. One larger than the whole budget is used once and not kept.
class DictStore {
public:
    explicit DictStore(std::uint64_t budget = DICT_STORE_BUDGET) : _budget(budget) {}

    std::shared_ptr<const rw::TextureDict> find(const std::string& key);
    void keep(const std::string& key, std::shared_ptr<const rw::TextureDict> dict);
    std::uint64_t held() const { return _held; }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const rw::TextureDict> dict;
        std::uint64_t bytes;
    };
    std::uint64_t _budget;
    std::uint64_t _held = 0;
    std::list<Entry> _order;
    std::unordered_map<std::string, std::list<Entry>::iterator> _by_key;
};

}  // namespace kolvane
