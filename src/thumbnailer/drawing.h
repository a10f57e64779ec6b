// What kolvane-thumbnailer draws: a model as the gallery shows it, or a dictionary's first
// textures as a contact sheet, as an image the PNG writer takes.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "core/chain.h"
#include "core/dict_store.h"
#include "render/thumbnail_renderer.h"
#include "rw/texture_dict.h"

namespace kolvane {

// The textures a contact sheet shows at most, two by two.
inline constexpr int CONTACT_SHEET_TEXTURES = 4;

// The dictionaries one run has read, kept while they fit the store's budget; models of one
// folder mostly share a few.
std::shared_ptr<const rw::TextureDict> kept_dictionary(DictStore& dicts, const std::string& path);

// What a model wanting `wanted` draws with from the kept dictionaries of `chain`: its first with
// what the others lend appended, and the stand-ins for what none of them has.
std::shared_ptr<const rw::TextureDict> kept_chain(DictStore& dicts, const TextureChain& chain, const NameSet& wanted);

// The chain of the first-ranked dictionary of the model's own folder (or archive) for it; no
// first when the folder holds none or cannot be listed.
TextureChain chain_beside(const rw::Model& model, const std::string& model_path);

// The dictionary's first CONTACT_SHEET_TEXTURES textures, each fitted into its quarter (the
// whole picture for one), over a checkerboard that shows where they are transparent. A null
// image when the dictionary holds no texture.
QImage contact_sheet(const rw::TextureDict& dict, int size);

// The picture written as a PNG file through the same writer as every other PNG of the program;
// on failure the reason in `reason`.
bool save_picture(const QImage& image, const std::string& path, std::string& reason);

}  // namespace kolvane
