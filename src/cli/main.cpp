// kolvane-cli: the reader, the ranking and the pair export as JSON Lines for scripts and tests.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
    // Arguments stay as the bytes the system gave, so any file name can be passed through.
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kolvane::cli::run(args, std::cout, std::cerr);
}
