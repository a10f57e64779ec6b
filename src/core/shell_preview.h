// What Explorer's thumbnail handler (src/winshell) holds its drawing to. The handler draws
// nothing itself: it hands each file to kolvane-thumbnailer in a process of its own, so a file
// that crashes or hangs the drawing takes only that process with it, and these are the bounds of
// that process and of the answer it gives. Plain rules, so they are tested on every system.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace kolvane {

// The largest file Explorer hands over as a stream that is copied out for the helper; real
// models and dictionaries stay under 5 MB.
inline constexpr std::uint64_t PREVIEW_INPUT_MAX = std::uint64_t(64) << 20;
// The largest picture read back: a 1024-pixel PNG holds 4 MiB of pixels at most.
inline constexpr std::uint64_t PREVIEW_PICTURE_MAX = std::uint64_t(16) << 20;
// The helper's memory: Qt and the OpenGL driver take about 130 MB, the readers at most 1 GiB
// for a file, which a real file never comes near.
inline constexpr std::uint64_t PREVIEW_MEMORY_MAX = std::uint64_t(1) << 30;
// The helper's time for one picture: on Linux the slowest case, the first preview in a folder
// of 10,000 dictionaries, takes about 2 s.
inline constexpr std::chrono::milliseconds PREVIEW_TIME_LIMIT{20000};
// An environment variable that can shorten the time (tests lower it), never lengthen it.
inline constexpr const char* PREVIEW_TIME_LIMIT_VARIABLE = "KOLVANE_PREVIEW_TIME_LIMIT_MS";

// The side kolvane-thumbnailer draws for a thumbnail `cx` pixels wide: the sizes it draws.
int preview_side(unsigned cx);

// PREVIEW_TIME_LIMIT, or the shorter time `text` gives in milliseconds; anything else (none,
// not a number, zero, longer) gives PREVIEW_TIME_LIMIT.
std::chrono::milliseconds preview_time_limit(const char* text);

// What the helper's input must be called so that it reads it as what it is: ".dff" or ".txd"
// from the file's name (any letter case), else from its first chunk (`head`, the first bytes of
// a file of `size` bytes: a Clump or a Texture Dictionary); empty when neither tells.
std::string_view preview_suffix(std::string_view name, std::span<const std::uint8_t> head, std::uint64_t size);

}  // namespace kolvane
