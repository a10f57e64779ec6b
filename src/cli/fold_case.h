// Case-insensitive file systems see "Grass.png" and "grass.png" as one file, so the names the
// CLI hands out are compared as such a file system compares them, behind one interface with one
// source per system: ICU's full case folding on Linux (fold_case_icu.cpp), the system's own
// upper-casing on Windows (fold_case_win32.cpp), which is what NTFS does to compare names.
// Both agree on ASCII and on the Latin and Cyrillic letters that have a plain capital. They
// differ where full folding goes further than one capital for one letter: ICU folds sharp s to
// "ss", so "Straße" and "STRASSE" are one name there and two on Windows, which is also how NTFS
// sees them, and it folds the Greek final sigma with the other sigma, which Wine's upper-casing
// leaves alone.
#pragma once

#include <string>

namespace kolvane::cli {

// `utf8` in the form names are compared in; a byte that starts no valid sequence becomes
// U+FFFD, which no name typed by a user holds.
std::string fold_case(const std::string& utf8);

}  // namespace kolvane::cli
