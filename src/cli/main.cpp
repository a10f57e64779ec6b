// kolvane-cli: the reader, the ranking and the pair export as JSON Lines for scripts and tests.
#include <iostream>

#include "cli/commands.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    platform::raw_standard_streams();
    return kolvane::cli::run(platform::utf8_arguments(argc, argv), std::cout, std::cerr);
}
