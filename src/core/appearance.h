// How the window looks across runs: the viewport's background and a vehicle's body colours, each
// as "r,g,b" text, and the three switches of how models are textured and lit ("true" or
// "false"), as kept in the settings store under fixed keys. The window, the Settings
// dialog and the thumbnails all take it from here. A setting that persists is a field, a key and
// a line in each of the two functions below.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/background.h"
#include "core/placement.h"

namespace kolvane {

inline constexpr std::string_view KEY_BACKGROUND = "viewportBackground";
inline constexpr std::string_view KEY_BODY_PRIMARY = "bodyPrimary";
inline constexpr std::string_view KEY_BODY_SECONDARY = "bodySecondary";
inline constexpr std::string_view KEY_BORROW_TEXTURES = "borrowTextures";
inline constexpr std::string_view KEY_STAND_INS = "standIns";
inline constexpr std::string_view KEY_SHINE = "shine";

struct Appearance {
    Rgb background = fallback_background();
    BodyColours body;
    // The dictionary chain (core/chain.h), the stand-ins for the textures the game makes itself
    // (core/stand_ins.h), and reflections and highlights.
    bool borrow_textures = true;
    bool stand_ins = true;
    bool shine = true;
    bool operator==(const Appearance&) const = default;
};

// What the store holds for a key; nothing when the key is unset.
using StoredText = std::function<std::optional<std::string>(std::string_view key)>;

// Every field from its key; a missing or unreadable value gives that field's default.
Appearance read_appearance(const StoredText& stored);

// The keys and texts that store `appearance`.
std::vector<std::pair<std::string_view, std::string>> appearance_texts(const Appearance& appearance);

}  // namespace kolvane
