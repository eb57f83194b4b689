// Display files: not built yet.
#include "dispfile/display_file.h"

namespace bc {

void display_file(std::string_view, int) {}
void display_file_keep_answer(std::string_view) {}
void show_help(std::string_view) {}
void disp_request(std::string_view) {}

}  // namespace bc
