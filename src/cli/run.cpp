// Command-line parsing: which command, its options and its operands.
#include <exception>
#include <map>
#include <ostream>
#include <set>

#include "cli/commands.h"

namespace kolvane::cli {

const char* const USAGE =
    R"usage(Usage: kolvane-cli COMMAND ARGUMENT...

Reads RenderWare DFF models and TXD texture dictionaries and prints one JSON object per
line (UTF-8) on standard output. Text from inside the files is Latin-1 and is printed as
the same characters; reals are printed so that they read back exactly, NaN and infinities
as null.

Commands:
  model FILE...        one line per DFF file: name, error, counts, bounds, guessed up
                       axis, frame, atomic and display names, wanted textures, and per
                       geometry its counts, materials and SHA-256 digests of its data
  txd FILE...          one line per TXD file: name, error, the texture names as listed
                       for the index, and every decoded texture with a SHA-256 digest
                       of its RGBA pixels
  textures TXD OUTDIR  writes every decoded texture of TXD as a PNG file into OUTDIR
                       (made if missing, with its parents) and prints
                       {"texture","file","width","height"} per file, "file" being the
                       name inside OUTDIR. Names are made safe for any file system; a
                       name that comes twice, in any letter case, gets " (2)", " (3)",
                       ... Files of the same name already in OUTDIR are replaced. A
                       dictionary that fails to read prints {"name","error"}.
  rank FOLDER [--all]  for each model of FOLDER, the folder's dictionaries ranked by
                       the texture names the model uses, as the viewer ranks them;
                       --all keeps the dictionaries without hits
  export-pairs FOLDER OUTDIR [--overwrite]
                       copies every model of FOLDER that reads without error, with its
                       first-ranked dictionary, into OUTDIR (made if missing) as
                       STEM.dff and STEM.txd, STEM being the export name the viewer
                       offers, keeping bytes, modification time and permissions. A
                       stem already used in this run (in any letter case), or whose
                       .dff or .txd is already in OUTDIR, becomes "STEM (2)",
                       "STEM (3)", ...; with --overwrite, files that were in OUTDIR
                       before the run are replaced instead. Files of FOLDER itself are
                       never replaced. Prints {"model","dictionary","hits","wanted",
                       "stem"} per pair, or {"model","skipped"} with the reason.

Options:
  --help               prints this text
  --                   ends the options; later arguments are names even if they
                       begin with "--"

Exit status: 0 when every input was processed (a file that fails to read, a texture
that cannot be written or a pair that cannot be copied is reported in its line), 1 when
FOLDER is not a folder, OUTDIR cannot be made or memory runs out, 2 for a usage error.
)usage";

namespace {

struct Syntax {
    std::size_t min_operands;
    std::size_t max_operands;  // 0: no limit
    std::set<std::string> options;
};

int usage_error(const std::string& message, std::ostream& err) {
    err << "kolvane-cli: " << message << "\n\n" << USAGE;
    return EXIT_USAGE;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return usage_error("missing command", err);
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") {
        out << USAGE;
        return EXIT_OK;
    }

    static const std::map<std::string, Syntax> commands = {
        {"model", {1, 0, {}}},
        {"txd", {1, 0, {}}},
        {"textures", {2, 2, {}}},
        {"rank", {1, 1, {"--all"}}},
        {"export-pairs", {2, 2, {"--overwrite"}}},
    };
    const auto found = commands.find(command);
    if (found == commands.end()) return usage_error("unknown command '" + command + "'", err);
    const Syntax& syntax = found->second;

    std::vector<std::string> operands;
    std::set<std::string> options;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            operands.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help") {
            out << USAGE;
            return EXIT_OK;
        } else if (syntax.options.count(a)) {
            options.insert(a);
        } else {
            return usage_error("unknown option '" + a + "' for " + command, err);
        }
    }
    if (operands.size() < syntax.min_operands) return usage_error("missing arguments for " + command, err);
    if (syntax.max_operands && operands.size() > syntax.max_operands)
        return usage_error("too many arguments for " + command, err);

    try {
        if (command == "model") return cmd_model(operands, out);
        if (command == "txd") return cmd_txd(operands, out);
        if (command == "textures") return cmd_textures(operands[0], operands[1], out, err);
        if (command == "rank") return cmd_rank(operands[0], options.count("--all") > 0, out, err);
        return cmd_export_pairs(operands[0], operands[1], options.count("--overwrite") > 0, out, err);
    } catch (const std::exception& e) {
        // The readers keep their failures to themselves; this is the process running out of
        // something (memory, a broken pipe), so say so instead of aborting.
        err << "kolvane-cli: " << e.what() << '\n';
        return EXIT_RUN_FAILURE;
    }
}

}  // namespace kolvane::cli
