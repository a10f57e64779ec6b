// The dictionary chain. The game looks a texture name up in the model's own dictionary and then
// in its parent; a cache folder has no parents written down, so the ranking stands in for them:
// a name the first dictionary lacks comes from the next dictionary in rank order that holds it,
// and the first wins on every name it holds. `chain_textures` is the one answer to "which
// dictionary supplies each name"; the view, thumbnails, the glTF and the CLI all take it, and
// `append_borrowed` turns it into the one dictionary they draw with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/ranking.h"
#include "rw/texture_dict.h"

namespace kolvane {

struct Borrowed {
    std::string name;  // lower-cased, as the index keeps it
    std::string path;  // the dictionary that supplies it
    bool operator==(const Borrowed&) const = default;
};

struct TextureChain {
    std::string first;               // the dictionary applied; empty when nothing ranks
    std::vector<Borrowed> borrowed;  // names `first` lacks that a later dictionary holds, by name
    std::vector<std::string> unsupplied;  // wanted names no dictionary of the chain holds, by name
    // What to read: `first`, then each supplier of `borrowed` once, in rank order. Just `first`
    // when it holds every name it can: a complete dictionary costs no extra read.
    std::vector<std::string> dictionaries;
};

// `ranked` is rank_dictionaries' answer for `wanted`. `first` names the dictionary applied
// (empty: the first ranked). Without `borrow` nothing is borrowed and the names `first` lacks
// are all unsupplied.
TextureChain chain_textures(const TextureIndex& index, const std::vector<RankedDict>& ranked, const NameSet& wanted,
                            bool borrow = true, const std::string& first = {});

// The dictionary of `path`, or nullptr when it cannot be had.
using DictionarySource = std::function<std::shared_ptr<const rw::TextureDict>(const std::string& path)>;

// Appends to `into` (the chain's first dictionary, read) each borrowed texture, the first of that
// name in its supplier, which `source` reads once per supplier, in the order the suppliers first
// appear in `borrowed`. A supplier that cannot be read, or lacks the name after all (changed
// since it was indexed, or its texture did not decode), supplies nothing. Returns how many
// textures were appended.
std::size_t append_borrowed(rw::TextureDict& into, const std::vector<Borrowed>& borrowed, const DictionarySource& source);

// The chain's first dictionary as stored, with the Texture Native chunk of each borrowed texture
// appended byte for byte from its supplier and the count raised: one dictionary that holds
// everything the model wants of the chain. A texture its supplier does not hold whole
// (rw::whole_textures) is left out; `error` says why there is nothing when the first cannot be
// read or extended.
struct MergedDictionary {
    std::vector<std::uint8_t> bytes;
    std::vector<Borrowed> merged;  // the borrowed textures appended, in the chain's order
    std::string error;
};
MergedDictionary merge_dictionary(const TextureChain& chain);

// The copies of a pair export: the model byte for byte, and its dictionary byte for byte or, with
// `merged`, the merged dictionary's bytes in its place (which must outlive the jobs).
std::vector<CopyJob> pair_copies(const std::string& model, const std::string& model_target, const std::string& dictionary,
                                 const std::string& dictionary_target, const MergedDictionary* merged = nullptr);

// The one dictionary the chain draws with: its first dictionary with the borrowed textures
// appended; nullptr without a first. Only `first` and `borrowed` are looked at. Every dictionary comes through `source`, or is read from its
// file when none is given. A chain that borrows nothing gives the first as `source` gave it.
std::shared_ptr<const rw::TextureDict> chained_dictionary(const TextureChain& chain, const DictionarySource& source = {});

// What a model that wants `wanted` is drawn with: the chain's one dictionary, and with
// `stand_ins` Kolvane's stand-ins (core/stand_ins.h) for the names none of its dictionaries has,
// the stand-ins alone without a first. The view, thumbnails, the glTF and the CLI all take this.
std::shared_ptr<const rw::TextureDict> drawn_dictionary(const TextureChain& chain, const NameSet& wanted, bool stand_ins,
                                                        const DictionarySource& source = {});

}  // namespace kolvane
