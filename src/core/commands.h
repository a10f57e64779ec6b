// The window's commands: one table of what each is called, which keys run it and what it does.
// The shortcuts, the buttons' texts and tool tips, and the keyboard table of the About box and
// the README all come from it, so a key changed here changes everywhere. What a command does is
// the window's handler of the same name (app/main_window.cpp); adding a command is one row here
// and one handler there.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace kolvane {

enum class Command {
    PrevModel,
    NextModel,
    PrevDict,
    NextDict,
    FrameModel,
    Wireframe,
    OpenFolder,
    OpenArchive,
    ViewFront,
    ViewBack,
    ViewLeft,
    ViewRight,
    ViewTop,
    ViewIso,
    TexturesPanel,
    Gallery,
    AllParts,
    VertexColours,
    Collision,
    NextCollision,
    ExportPair,
    ExportGltf,
    Settings,
    About,
};

struct CommandRow {
    Command id;
    std::string_view keys;   // Qt's portable key-sequence text; empty for a command without a key
    std::string_view label;  // a button's text, before its key
    std::string_view tip;    // the button's tool tip, and the keyboard table's line
    bool toggle = false;     // its button stays pressed while the command's state is on
};

// In the order of Command, so a command's row is COMMANDS[int(command)].
inline constexpr CommandRow COMMANDS[] = {
    {Command::PrevModel, "A", "Prev", "Show the previous model"},
    {Command::NextModel, "D", "Next", "Show the next model"},
    {Command::PrevDict, "W", "Prev", "Apply the previous texture dictionary of the ranking"},
    {Command::NextDict, "S", "Next", "Apply the next texture dictionary of the ranking"},
    {Command::FrameModel, "F", "Frame", "Frame the model"},
    {Command::Wireframe, "T", "Wireframe", "Wireframe on / off"},
    {Command::OpenFolder, "Ctrl+O", "Open folder", "Choose a folder of DFF and TXD files"},
    {Command::OpenArchive, "Ctrl+Shift+O", "Open archive\u2026", "Choose an IMG archive to browse without extracting it"},
    {Command::ViewFront, "1", "Front", "Front view"},
    {Command::ViewBack, "2", "Back", "Back view"},
    {Command::ViewLeft, "3", "Left", "Left view"},
    {Command::ViewRight, "4", "Right", "Right view"},
    {Command::ViewTop, "5", "Top", "Top view"},
    {Command::ViewIso, "6", "Iso", "Iso view"},
    {Command::TexturesPanel, "X", "Textures", "Show or hide the textures of the applied dictionary", true},
    {Command::Gallery, "G", "Gallery", "Show the folder's models as a grid of pictures"},
    {Command::AllParts, "P", "All parts", "Show a vehicle's damaged and low-detail parts too", true},
    {Command::VertexColours, "V", "Colours: off", "Vertex colours: off, prelit (day), night"},
    {Command::Collision, "C", "Collision", "Show the model's collision over it", true},
    {Command::NextCollision, "Shift+C", "Next collision", "Apply the next collision candidate of the ranking"},
    {Command::ExportPair, "", "Export selected pair", "Copy the model and its applied dictionary to the Export folder"},
    {Command::ExportGltf, "", "Export as glTF", "Write the model as shown, with its textures, as one .glb file"},
    {Command::Settings, "", "Settings", "Viewport background and vehicle body colours"},
    {Command::About, "", "About", "About this program"},
};

constexpr bool commands_in_order() {
    for (std::size_t i = 0; i < std::size(COMMANDS); ++i)
        if (COMMANDS[i].id != Command(i)) return false;
    return true;
}
static_assert(commands_in_order(), "COMMANDS must list every command in the order of Command");

inline constexpr std::size_t COMMAND_COUNT = std::size(COMMANDS);

inline const CommandRow& command_row(Command command) { return COMMANDS[std::size_t(command)]; }

// The key of a command; empty for one without a key.
inline std::string_view shortcut_keys(Command command) { return command_row(command).keys; }

// `text`, then `gap`, then the key in parentheses: "Prev  (A)", "Front (1)". Just `text` for a
// command without a key.
std::string with_key(std::string_view text, Command command, std::string_view gap = "  ");

}  // namespace kolvane
