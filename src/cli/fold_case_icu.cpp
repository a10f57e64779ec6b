// fold_case through ICU's full case folding.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>

#include "cli/fold_case.h"

namespace kolvane::cli {

std::string fold_case(const std::string& utf8) {
    // ICU counts lengths in int32_t, so a name longer than 536870911 bytes comes back unfolded.
    if (utf8.size() > std::size_t(INT32_MAX / 4)) return utf8;
    const auto length = std::int32_t(utf8.size());
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes; the extra one is for the terminator.
    std::u16string wide(std::size_t(length) + 1, u'\0');
    std::int32_t n = 0;
    u_strFromUTF8WithSub(wide.data(), std::int32_t(wide.size()), &n, utf8.data(), length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return utf8;
    // Folding can lengthen a string (sharp s becomes "ss"), at most threefold.
    std::u16string folded(std::size_t(n) * 3 + 1, u'\0');
    const std::int32_t m = u_strFoldCase(folded.data(), std::int32_t(folded.size()), wide.data(), n,
                                         U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return utf8;
    // One UTF-16 unit takes at most three UTF-8 bytes. "Straße" goes from 7 bytes to 6 units,
    // folds to 7 and ends as 7 bytes.
    std::string out(std::size_t(m) * 3 + 1, '\0');
    std::int32_t k = 0;
    u_strToUTF8(out.data(), std::int32_t(out.size()), &k, folded.data(), m, &status);
    if (U_FAILURE(status)) return utf8;
    out.resize(std::size_t(k));
    return out;
}

}  // namespace kolvane::cli
