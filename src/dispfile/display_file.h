// Display files and help.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/text.h"

namespace bc {

constexpr int DISPLAY_TEXT = 1;
constexpr int DISPLAY_SCREEN = 2;
constexpr int DISPLAY_HELP = 4;
constexpr int DISPLAY_RESULT = 5;

void display_file(std::string_view name, int mode);
void display_file_keep_answer(std::string_view name);
void show_help(std::string_view name);
void disp_request(std::string_view name);

// The sysop's files named without a folder (QUOCHAT, QUOXMORE, a logoff
// screen) are looked for in these folders, in order: on a node the door
// made of a drop file, the node's own folder, then the data folder.
void set_sysop_file_folders(const std::vector<Str50>& folders);
// The places to look for a name, in order: the name itself when it names
// a folder or no folders are set, else the name in each folder.
std::vector<Str50> sysop_file_places(std::string_view name);

// Registers help and the result file with the layers below (start-up and
// tests).
void dispfile_register_hooks();

}  // namespace bc
