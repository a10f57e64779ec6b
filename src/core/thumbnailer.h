// How kolvane-cli hands its drawing to kolvane-thumbnailer, the GUI-linked helper installed
// beside it: the CLI itself links no GUI library, so it runs (and builds) where there is none.
// Both ends include this header, so they agree on the names and the framing.
#pragma once

#include <string_view>

namespace kolvane {

#ifdef _WIN32
inline constexpr std::string_view THUMBNAILER_PROGRAM = "kolvane-thumbnailer.exe";
#else
inline constexpr std::string_view THUMBNAILER_PROGRAM = "kolvane-thumbnailer";
#endif

// `kolvane-thumbnailer --serve SIZE` draws SIZE x SIZE pictures on request. Every field below
// ends with a NUL byte, which no path holds. First the helper answers one field: empty when it
// can draw, else why not (a whole message). Then each request is MODEL, DICT (empty for none),
// OUTPUT (the PNG file to write), N, the count of borrowed names in decimal, and N pairs NAME,
// LENDER: what the dictionary chain lends for the names DICT lacks (core/chain.h). Its answer
// is one field: empty when the file was written, else the error for that model's line. The
// helper ends when its input ends.
inline constexpr std::string_view THUMBNAILER_SERVE = "--serve";
inline constexpr char THUMBNAILER_FIELD_END = '\0';

}  // namespace kolvane
