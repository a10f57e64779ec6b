// Command-line parsing and the command table: each command's syntax, its part of the usage
// text and its handler sit in one entry, so adding a command is adding an entry.
#include <algorithm>
#include <exception>
#include <ostream>

#include "cli/collision.h"
#include "cli/commands.h"
#include "core/constants.h"
#include "core/in_order.h"

namespace kolvane::cli {

namespace {

const char* const USAGE_HEAD =
    R"usage(Usage: kolvane-cli COMMAND ARGUMENT...

Reads RenderWare DFF models, TXD texture dictionaries and COL collision files and prints
one JSON object per line (UTF-8) on standard output. Wherever a FOLDER is taken, an IMG
archive (ARCHIVE.img, or NAME.dir of an older .dir/.img pair) may stand instead: its
.dff, .txd and .col entries are read in place as the files of a folder, and a FILE may be
ARCHIVE.img/ENTRY. Text from inside the files is Latin-1 and is printed as
the same characters; reals are printed so that they read back exactly, NaN and infinities
as null.

Commands:
)usage";

// The raw literal starts with a line break, which sets the options apart from the last command by
// a blank line.
const char* const USAGE_TAIL =
    R"usage(
Options:
  -j N                 model, txd, col, rank and export-pairs: read and parse on N threads
                       (default: the number of cores); the output is the same for any N
  --help               prints this text
  --version            prints the version
  --                   ends the options; later arguments are names even if they
                       begin with "--"

Exit status: 0 when every input was processed (a file that fails to read, a texture
that cannot be written or a pair that cannot be copied is reported in its line), 1 when
FOLDER is not a folder or a readable archive, OUTDIR cannot be made, thumbnails cannot
draw at all or memory runs out, 2 for a usage error.
)usage";

// Declared ahead because with_jobs and a handler in the table call it, while its body prints a
// text built from that same table.
int usage_error(const std::string& message, std::ostream& err);

// Shared by the commands that take -j. It stands above COMMANDS because the table copies it while
// being built, and these objects are built in the order they are defined.
const Option JOBS{"-j", true};
// The messages below spell this limit out as 256, so the two change together.
constexpr unsigned MAX_JOBS = 256;

// Runs the command with the thread count of -j, or the number of cores without it.
template <class Run>
int with_jobs(const Invocation& a, Run run) {
    // Without -j the count from default_jobs is passed on as it is; the range check below covers
    // typed numbers only.
    if (!a.has("-j")) return run(default_jobs());
    const std::string text = a.value("-j");
    unsigned jobs = 0;
    for (char c : text) {
        // The limit is tested before the next digit is added, so jobs enters the multiplication at
        // 256 at most and leaves the line below at 2569 at most, far from overflow. For "99999" it
        // goes 9, 99, 999, and the fourth digit is refused. A sign, a space or a letter is refused
        // too.
        if (c < '0' || c > '9' || jobs > MAX_JOBS) return usage_error("-j wants a number from 1 to 256", a.err);
        jobs = jobs * 10 + unsigned(c - '0');
    }
    // Catches what the loop lets through: "257", whose excess shows only after its last digit,
    // "0", and an empty value, which leaves jobs at 0.
    if (jobs < 1 || jobs > MAX_JOBS) return usage_error("-j wants a number from 1 to 256", a.err);
    return run(jobs);
}

// run checks the operand counts given here before it calls a handler, so the handlers index
// operands without testing. The lambdas capture nothing, which lets them convert to the plain
// function pointer in Command. Each usage text ends in a line break because the texts are joined
// with nothing between them. The raw strings need their "usage" delimiter: a text such as " (2)"
// holds the two characters that would end a plain one.
const std::vector<Command> COMMANDS = {
    {"model",
     R"usage(  model FILE...        one line per DFF file: name, error, counts, bounds, guessed up
                       axis, frame, atomic and display names, wanted textures, per
                       geometry its counts, materials and SHA-256 digests of its data,
                       and "collision": the entries the model carries, as col prints them
)usage",
     1, 0, {JOBS}, [](const Invocation& a) { return with_jobs(a, [&](unsigned j) { return cmd_model(a.operands, j, a.out); }); }},
    {"txd",
     R"usage(  txd FILE...          one line per TXD file: name, error, the texture names as listed
                       for the index, and every decoded texture with a SHA-256 digest
                       of its RGBA pixels
)usage",
     1, 0, {JOBS}, [](const Invocation& a) { return with_jobs(a, [&](unsigned j) { return cmd_txd(a.operands, j, a.out); }); }},
    {"col",
     R"usage(  col FILE...          one line per collision entry of each .col file: file, entry
                       (its place in the file), version (COLL, COL2, COL3, COL4), name,
                       model_id, bounds (min, max, centre, radius as stored), the counts
                       of spheres, boxes, vertices, faces, face_groups and shadow_faces,
                       the surface materials used, SHA-256 digests of the vertices and
                       faces, and error: a broken entry is a line of its own and the
                       entries after it still read; a file that does not read is one
                       line with entry null
)usage",
     1, 0, {JOBS}, [](const Invocation& a) { return with_jobs(a, [&](unsigned j) { return cmd_col(a.operands, j, a.out); }); }},
    {"textures",
     R"usage(  textures TXD OUTDIR  writes every decoded texture of TXD as a PNG file into OUTDIR
                       (made if missing, with its parents) and prints
                       {"texture","file","width","height"} per file, "file" being the
                       name inside OUTDIR. Names are made safe for any file system; a
                       name that comes twice, in any letter case, gets " (2)", " (3)",
                       ... Files of the same name already in OUTDIR are replaced. A
                       dictionary that fails to read prints {"name","error"}.
)usage",
     2, 2, {}, [](const Invocation& a) { return cmd_textures(a.operands[0], a.operands[1], a.out, a.err); }},
    {"rank",
     R"usage(  rank FOLDER [--all]  for each model of FOLDER, the folder's dictionaries ranked by
                       the texture names the model uses, as the viewer ranks them;
                       --all keeps the dictionaries without hits. "borrowed" lists
                       [name, dictionary] for each name the first dictionary lacks
                       and a later one holds: the first of them in rank order lends
                       it. "collision": the model's collision candidates best first as
                       [file, entry name, score], ["embedded", name, score] for what
                       the model carries
)usage",
     1, 1, {{"--all"}, JOBS},
     [](const Invocation& a) {
         return with_jobs(a, [&](unsigned j) { return cmd_rank(a.operands[0], a.has("--all"), j, a.out, a.err); });
     }},
    {"export-pairs",
     R"usage(  export-pairs FOLDER OUTDIR [--overwrite] [--include-unmatched] [--all-parts]
                       copies every model of FOLDER that reads without error, with its
                       first-ranked dictionary, into OUTDIR (made if missing) as
                       STEM.dff and STEM.txd, STEM being the export name the viewer
                       offers, keeping bytes, modification time and permissions. A
                       stem already used in this run (in any letter case), or whose
                       .dff or .txd is already in OUTDIR, becomes "STEM (2)",
                       "STEM (3)", ...; with --overwrite, files that were in OUTDIR
                       before the run are replaced instead. Files of FOLDER itself are
                       never replaced. A stem is shortened so that its file names fit
                       255 bytes. Each pair appears whole or not at all; temporary
                       files an interrupted run left in OUTDIR are removed first. A
                       model whose best dictionary has none of its textures is skipped
                       ("no matching dictionary") unless --include-unmatched is given.
                       --format glb writes STEM.glb (the model textured from the
                       dictionary, as gltf does) instead of the copies; --format both
                       writes all three; with --all-parts a .glb also holds a
                       vehicle's damaged and low-detail parts. Names the dictionary
                       lacks come from the next dictionaries that hold them, as rank
                       lists them under "borrowed" (not with --no-borrow).
                       --merge-dictionary writes STEM.txd as the dictionary with the
                       borrowed textures appended byte for byte, one self-contained
                       file (a texture its dictionary does not hold whole is left
                       out), and adds "borrowed" to the line. Several models are
                       built at once (-j N); files and output are the same for any
                       number. Prints {"model","dictionary","hits","wanted",
                       "stem"} per pair (with "glb","vertices","triangles","textures"
                       when a .glb is written), or {"model","skipped"} with the reason.
                       The model's first collision candidate (as rank lists it) goes
                       along as STEM.col, the entry byte for byte: a .col file of one
                       entry ("col" and "collision": [file, entry name] in the line);
                       --no-collision leaves it out.
)usage",
     2, 2,
     {{"--overwrite"}, {"--include-unmatched"}, {"--all-parts"}, {"--no-collision"}, {"--format", true},
      {"--merge-dictionary"}, {"--no-borrow"}, JOBS},
     [](const Invocation& a) {
         // The format is settled before -j is looked at, so a command line wrong in both gets the
         // message about the format. Without --format the name "dff" goes through the same lookup
         // as a typed one.
         const std::string format = a.has("--format") ? a.value("--format") : "dff";
         const auto chosen = pair_format(format);
         if (!chosen) return usage_error("unknown format '" + format + "' (dff, glb or both)", a.err);
         return with_jobs(a, [&](unsigned j) {
             // The braces fill the first four members by position: overwrite, include_unmatched,
             // jobs, format. Swapping the two flags in ExportPairsOptions would still compile and
             // exchange their meaning here. The remaining members are set by name.
             ExportPairsOptions options{a.has("--overwrite"), a.has("--include-unmatched"), j, *chosen};
             options.all_parts = a.has("--all-parts");
             // Collision and borrowing are on unless their "--no-" option is present, hence the
             // negation here and for borrow_textures.
             options.collision = !a.has("--no-collision");
             options.merge_dictionary = a.has("--merge-dictionary");
             options.borrow_textures = !a.has("--no-borrow");
             return cmd_export_pairs(a.operands[0], a.operands[1], options, a.out, a.err);
         });
     }},
    {"gltf",
     R"usage(  gltf MODEL [DICT] OUT.glb [--all-parts] [--collision] [--no-borrow]
                       writes MODEL as one glTF 2.0 binary file: under a root node
                       named by the export name (turning the guessed up axis to +Y and
                       the game's forward to +Z) a node per frame, each part's mesh on
                       its frame's node (a vehicle's wheel on every wheel dummy; its
                       damaged and low-detail parts only with --all-parts), skinned
                       meshes with their bones as joints, materials as the viewer
                       draws them, the textures it uses from DICT embedded as PNG
                       (untextured without DICT or when DICT fails to read), names DICT
                       lacks from the other dictionaries of its folder as rank lends
                       them (not with --no-borrow). OUT.glb is replaced if there and
                       appears whole or not at all. Prints {"model","dictionary",
                       "borrowed","file","up_axis","vertices","triangles","textures",
                       "bytes"};
                       {"model","skipped"} when MODEL fails to read and {"model",
                       "error"} when the file cannot be written, both with status 1.
                       --collision adds the model's first collision candidate (as
                       rank lists it) as a node "collision" under the root: its
                       faces, boxes and spheres in a translucent material, and
                       "collision": [file, entry name] (null: none) in the line.
)usage",
     2, 3, {{"--all-parts"}, {"--collision"}, {"--no-borrow"}},
     [](const Invocation& a) {
         const auto& o = a.operands;
         // With three operands the middle one is DICT, and the last is OUT.glb either way: "gltf
         // a.dff out.glb" gives no dictionary, "gltf a.dff a.txd out.glb" gives a.txd.
         const std::optional<std::string> dict = o.size() == 3 ? std::optional(o[1]) : std::nullopt;
         return cmd_gltf(o[0], dict, o.back(), a.has("--all-parts"), a.has("--collision"), !a.has("--no-borrow"),
                         a.out, a.err);
     }},
    {"thumbnails",
     R"usage(  thumbnails FOLDER OUTDIR [--size N]
                       draws every model of FOLDER as the gallery shows it (textured
                       with its first-ranked dictionary, from the iso view, framed, on
                       the view's background) into OUTDIR (made if missing) as an N x N
                       PNG file (N from )usage" +
         std::to_string(THUMBNAIL_MIN_SIZE) + " to " + std::to_string(THUMBNAIL_MAX_SIZE) + ", " +
         std::to_string(THUMBNAIL_SIZE) + R"usage( when not given) named like the
                       export names, " (2)", " (3)", ... for a name that comes twice.
                       Files of the same name already in OUTDIR are replaced. Prints
                       {"model","dictionary","file","width","height"} per model, or
                       {"model","error"}. Needs a display for OpenGL (xvfb-run will do)
                       and kolvane-thumbnailer beside this program, which draws.
)usage",
     2, 2, {{"--size", true}}, cmd_thumbnails},
};

// Options that stand in place of a command.
struct GlobalOption {
    std::vector<std::string> names;
    // Given only the output stream: whatever follows the option on the command line is not looked
    // at.
    int (*handler)(std::ostream& out);
};

int print_usage(std::ostream& out) {
    out << usage_text();
    return EXIT_OK;
}

int print_version(std::ostream& out) {
    out << "kolvane-cli (" << kolvane::APP_NAME << ") " << kolvane::APP_VERSION << '\n';
    return EXIT_OK;
}

const std::vector<GlobalOption> GLOBAL_OPTIONS = {
    {{"--help", "-h"}, print_usage},
    {{"--version"}, print_version},
};

// Writes to err alone, so a script that parses the JSON Lines on out never meets this text. The
// status is returned so that callers can return the call itself.
int usage_error(const std::string& message, std::ostream& err) {
    err << "kolvane-cli: " << message << "\n\n" << usage_text();
    return EXIT_USAGE;
}

// Matches the whole argument: "--format=glb" and "-j4" find nothing, since a value is a separate
// argument. The pointer leads into the command's entry in the table; null means that this command
// has no such option.
const Option* find_option(const Command& command, const std::string& arg) {
    for (const Option& o : command.options)
        if (o.name == arg) return &o;
    return nullptr;
}

}  // namespace

bool Invocation::has(const std::string& option) const { return options.count(option) > 0; }

// Gives an empty string for an absent option, for a flag and for a value typed as empty, so a
// caller that must tell these apart asks has first, as with_jobs does.
std::string Invocation::value(const std::string& option) const {
    const auto found = options.find(option);
    return found == options.end() ? std::string() : found->second;
}

const std::vector<Command>& commands() { return COMMANDS; }

const std::string& usage_text() {
    // Built on the first call and kept, so the returned reference stays valid. That call must come
    // after COMMANDS is built, because the text is not made a second time.
    static const std::string text = [] {
        std::string t = USAGE_HEAD;
        for (const Command& c : COMMANDS) t += c.usage;
        return t + USAGE_TAIL;
    }();
    return text;
}

// Picks a global option or a command by the first argument, sorts the rest into options and
// operands, checks the operand count and then calls the handler, whose result becomes the exit
// status. Errors found while parsing return before the handler has run, so such a command line
// starts no work.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return usage_error("missing command", err);
    const std::string& name = args[0];
    // Tried in first place only: "model --version" reaches the parser below and is an unknown
    // option there.
    for (const GlobalOption& g : GLOBAL_OPTIONS)
        if (std::find(g.names.begin(), g.names.end(), name) != g.names.end()) return g.handler(out);

    const auto found =
        std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](const Command& c) { return c.name == name; });
    if (found == COMMANDS.end()) return usage_error("unknown command '" + name + "'", err);
    const Command& command = *found;

    Invocation inv{{}, {}, out, err};
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" nothing is looked up, so "model -- -j" reads a file named "-j" instead of
        // asking for a thread count.
        const Option* option = options_done ? nullptr : find_option(command, a);
        if (option != nullptr) {
            if (!option->takes_value) {
                // Indexing creates the entry with an empty value, which is all that has needs; a
                // repeated flag changes nothing.
                inv.options[a];
                continue;
            }
            // A value is missing only when the command line ends here. Otherwise the next argument
            // is taken whatever it looks like, even "--", and ++i keeps the loop from reading it
            // again. When an option comes twice the later value wins: "-j 2 -j 8" runs with 8.
            if (i + 1 >= args.size()) return usage_error("missing value for " + a, err);
            inv.options[a] = args[++i];
        } else if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            // Operands are everything after "--", the empty string, a lone "-", and words with a
            // single dash that are not options of this command, so "model -x.dff" reads a file of
            // that name.
            inv.operands.push_back(a);
        } else if (a == "--") {
            // This "--" is dropped, but a second one becomes an operand.
            options_done = true;
        } else if (a == "--help") {
            // Ends the run before the operand count is checked, so "rank --help" works without a
            // folder.
            return print_usage(out);
        } else {
            return usage_error("unknown option '" + a + "' for " + name, err);
        }
    }
    // Counted once everything is parsed, since options may stand before, between or after the
    // operands.
    if (inv.operands.size() < command.min_operands) return usage_error("missing arguments for " + name, err);
    if (command.max_operands && inv.operands.size() > command.max_operands)
        return usage_error("too many arguments for " + name, err);

    try {
        return command.handler(inv);
    } catch (const std::exception& e) {
        // The readers keep their failures to themselves; this is the process running out of
        // something (memory, a broken pipe), so say so instead of aborting.
        err << "kolvane-cli: " << e.what() << '\n';
        return EXIT_RUN_FAILURE;
    }
}

}  // namespace kolvane::cli
