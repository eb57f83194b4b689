// The door's work files on a copy of the example node.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/door_files.h"
#include "pcbfiles/pcb_node.h"
#include "pcbfiles/pcb_state.h"

namespace {

using bc::pcbfiles_state;
using bc::input_state;
using bc::lifecycle_state;

// Calls the door's work-file functions directly, with no command in between, and checks the names
// and answers they leave in the shared state. SetUp starts the door but does not open it for a
// caller. set_door_file_names works from the settings of that moment, so a test calls it again
// after each change, while reading or showing a work file uses it up.
class WorkFiles : public pcbt::Node {
protected:
    void SetUp() override {
        Node::SetUp();
        start_door();
    }
};

TEST_F(WorkFiles, ScratchAndMailNames) {
    // The file number gives the base name and the extension is put in upper case: 5 and .zip make
    // 5.ZIP.
    bc::set_usr_byte(bc::USR_FILE_NUMBER, 5);
    pcbfiles_state().cfg.archive_ext = ".zip";
    bc::set_door_file_names();
    EXPECT_EQ(pcbfiles_state().scratch_name, "5.ZIP");
    EXPECT_EQ(pcbfiles_state().mail_name, "5.ZIP");
    EXPECT_EQ(pcbfiles_state().result_file, "\\$DOOR.RES");
}

TEST_F(WorkFiles, TheDebugLogName) {
    bc::set_door_file_names();
    EXPECT_EQ(pcbfiles_state().debug_log_name, "DEBUG.OUT");
    pcbfiles_state().cfg.multi_node = true;
    bc::savestr(pcbfiles_state().cfg.node_text, "3");
    bc::set_door_file_names();
    EXPECT_EQ(pcbfiles_state().debug_log_name, "DEBUG3.OUT");
    // CAPFILE replaces the whole name, although multi_node is still on and would give DEBUG3.OUT.
    env("CAPFILE", "D:\\LOGS\\CAP.TXT");
    bc::set_door_file_names();
    EXPECT_EQ(pcbfiles_state().debug_log_name, "D:\\LOGS\\CAP.TXT");
}

TEST_F(WorkFiles, TheCommandFileGivesItsFirstLineOnce) {
    write_file("$DOOR.CMD", "Y;N # not a comment here\r\nmore\r\n");
    input_state().answer_line = "old";
    bc::read_door_cmd();
    EXPECT_EQ(input_state().answer_line, "Y;N # not a comment here");
    EXPECT_FALSE(std::filesystem::exists(path("$DOOR.CMD")));
    // With the file gone, a second read clears the answer line, so the same answers are not given
    // twice.
    bc::read_door_cmd();
    EXPECT_EQ(input_state().answer_line, "");
}

TEST_F(WorkFiles, AnEmptyCommandFileGivesTheEndOfFileText) {
    write_file("$DOOR.CMD", "");
    // A file that is there but empty is told apart from a missing one: \x1A against an empty
    // answer.
    bc::read_door_cmd();
    EXPECT_EQ(input_state().answer_line, "\x1A");
    EXPECT_FALSE(std::filesystem::exists(path("$DOOR.CMD")));
}

TEST_F(WorkFiles, ACommandFileThatCannotBeOpenedGivesTheEndOfFileText) {
    std::filesystem::create_directory(path("$DOOR.CMD"));  // there, but no file to read
    input_state().answer_line = "old";
    bc::read_door_cmd();
    EXPECT_EQ(input_state().answer_line, "\x1A");
}

TEST_F(WorkFiles, TheResultFileIsShownAndDeleted) {
    lifecycle_state().mode_letter = 'R';  // no caller loaded: no time limit
    bc::set_door_file_names();
    write_file("$DOOR.RES", "Archive done: C:\\PCB\\WORK\\2.ZIP\r\n");
    bc::show_door_res();
    EXPECT_TRUE(on_screen("Archive done:")) << screen();
    EXPECT_FALSE(std::filesystem::exists(path("$DOOR.RES")));
    bc::show_door_res();  // nothing left to show
}

}  // namespace
