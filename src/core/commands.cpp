/*
 * Builds display text by putting a command's table key after a given text, unless it has none.
 */
#include "core/commands.h"

namespace kolvane {

std::string with_key(std::string_view text, Command command, std::string_view gap) {
    std::string out(text);
    const std::string_view keys = shortcut_keys(command);
    if (keys.empty()) return out;
    out.append(gap).append("(").append(keys).append(")");
    return out;
}

}  // namespace kolvane
