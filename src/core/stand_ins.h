// Textures the game draws itself at run time (number plates) or keeps in its own archives (tyres,
// the generic vehicle layers), which no cache folder holds: Kolvane draws a stand-in for each,
// in plain RGBA, so the view, the thumbnails and the glTF export show a car whole.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ranking.h"
#include "rw/texture_dict.h"

namespace kolvane {

// The `format` a stand-in carries, so lists of textures can tell it from one a file stored.
inline constexpr std::string_view STAND_IN_FORMAT = "stand-in";
// What a plate stand-in says.
inline constexpr std::string_view PLATE_TEXT = "KOLVANE";

// The lower-cased names a stand-in exists for, sorted.
const std::vector<std::string>& stand_in_names();
bool has_stand_in(std::string_view lower_name);

// The stand-in drawn for a lower-cased name: the same pixels every time. Nothing for a name the
// game does not make.
std::optional<rw::Texture> stand_in_texture(std::string_view lower_name);

// Appends to `into` the stand-ins for those of `names` (lower-cased) that have one, in the order
// given; returns how many.
std::size_t append_stand_ins(rw::TextureDict& into, const std::vector<std::string>& names);

// A dictionary (path empty, named "stand-ins") of the stand-ins for those of `names` that have
// one. Empty when none has one.
rw::TextureDict stand_in_dict(const std::vector<std::string>& names);

// What a model draws with once the names its dictionaries leave unsupplied get their stand-ins:
// `dict` itself when none of `unsupplied` has one (or `dict` failed to read: the model is then
// drawn untextured, as before), else a copy with the stand-ins appended, or the stand-ins alone
// when there is no dictionary at all.
std::shared_ptr<const rw::TextureDict> with_stand_ins(std::shared_ptr<const rw::TextureDict> dict,
                                                      const std::vector<std::string>& unsupplied);

// The names of `wanted` that `dict` holds neither decoded nor broken, sorted: with `dict` the
// chain's one dictionary, what no dictionary of the chain has. All of them without a dictionary;
// none when it failed to read.
std::vector<std::string> lacking_names(const rw::TextureDict* dict, const NameSet& wanted);

}  // namespace kolvane
