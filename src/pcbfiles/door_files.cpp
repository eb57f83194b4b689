// The door's work files: the command file read after a command, the result
// file shown after it, the debug log's name and the archive names.
#include "pcbfiles/door_files.h"

#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/record_reader.h"
#include "platform/platform.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/util.h"

namespace bc {

Str50 debug_log_file_name() {
    Str50 name = dos_env("CAPFILE");
    if (!name.empty()) return name;
    name = "DEBUG";
    if (pcbfiles_state().cfg.multi_node) name += heap_text(pcbfiles_state().cfg.node_text);
    name += ".OUT";
    return name;
}

void set_door_file_names() {
    PcbState& p = pcbfiles_state();
    Str50 scratch(word_to_text(usr_byte(USR_FILE_NUMBER)) + p.cfg.archive_ext);
    upcase_text(scratch);
    p.scratch_name = scratch;
    p.mail_name = scratch;
    p.result_file = path_join("", "$DOOR.RES");
    p.debug_log_name = debug_log_file_name();
}

void read_door_cmd() {
    input_state().answer_line.clear();
    Str50 name = path_join(lifecycle_state().system_dir, "$DOOR.CMD");
    if (!fio_exists(name)) return;
    // A file there that cannot be opened reads as an empty one: the
    // end-of-file text.
    open_record_file(name);
    input_state().answer_line = read_line_text(255);
    close_record_file();
    fio_delete(name);
}

void show_door_res() {
    const Str50& name = pcbfiles_state().result_file;
    if (!fio_exists(name)) return;
    const RuntimeHooks& up = runtime_state().hooks;
    up.beep();
    up.show_result_file(name);
    fio_delete(name);
    up.newline();
}

}  // namespace bc
