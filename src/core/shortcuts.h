// The window's keyboard: one table of command and key. The shortcuts are made from it, and so
// are the labels and tool tips that name a key, so a key changed here changes everywhere.
#pragma once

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
};

struct Shortcut {
    Command command;
    std::string_view keys;  // Qt's portable key-sequence text
};

inline constexpr Shortcut SHORTCUTS[] = {
    {Command::PrevModel, "A"},     {Command::NextModel, "D"},  {Command::PrevDict, "W"},
    {Command::NextDict, "S"},      {Command::FrameModel, "F"}, {Command::Wireframe, "T"},
    {Command::OpenFolder, "Ctrl+O"}, {Command::OpenArchive, "Ctrl+Shift+O"}, {Command::ViewFront, "1"}, {Command::ViewBack, "2"},
    {Command::ViewLeft, "3"},      {Command::ViewRight, "4"},  {Command::ViewTop, "5"},
    {Command::ViewIso, "6"},       {Command::TexturesPanel, "X"}, {Command::Gallery, "G"},
    {Command::AllParts, "P"},      {Command::VertexColours, "V"},
};

// The key of a command; empty for one without a key.
std::string_view shortcut_keys(Command command);

// `text`, then `gap`, then the key in parentheses: "Prev  (A)", "Front (1)". Just `text` for a
// command without a key.
std::string with_key(std::string_view text, Command command, std::string_view gap = "  ");

}  // namespace kolvane
