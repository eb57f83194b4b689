// A caller on the console: the door started with a user record filled in,
// the status rows reserved, the caller log in the test's folder.
#pragma once

#include <string>

#include "console/console_state.h"
#include "display/display_state.h"
#include "input/input_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "runtime/util.h"
#include "support/scripted.h"

namespace bct {

class Console : public Scripted {
protected:
    void SetUp() override {
        Scripted::SetUp();
        start_door();
        bc::PcbState& p = bc::pcbfiles_state();
        bc::lifecycle_state().door_name = "Bellcote";
        bc::savestr(p.cfg.caller_log_file, "CALLER");
        p.connect_speed_text = "Local";
        p.user_name = "JOHN DOE";
        p.security_level = 20;
        bc::set_usr_text(bc::USR_CITY, "SPRINGFIELD, IL");
        bc::set_usr_text(bc::USR_LAST_DATE_ON, "261220");
        bc::set_usr_word(bc::USR_TIMES_ON, 5);
        bc::set_usr_word(bc::USR_UPLOADS, 3);
        bc::set_usr_word(bc::USR_DOWNLOADS, 4);
        bc::real_to_mbf_double(2048.0, bc::user_record() + bc::USR_UPLOAD_BYTES.offset);
        bc::real_to_mbf_double(5000.0, bc::user_record() + bc::USR_DOWNLOAD_BYTES.offset);
        bc::set_usr_text(bc::USR_PASSWORD, "SECRET");
        bc::set_sys_text(bc::SYS_LOGON_TIME, "11:30");
        bc::set_sys_text(bc::SYS_SYSOP_NEXT, " ");
        bc::set_sys_int(bc::SYS_TIME_ALLOWED, 60);
        bc::set_sys_int(bc::SYS_LOGON_MINUTE, 12 * 60);
        bc::set_sys_int(bc::SYS_CONF_ADD_MINUTES, 0);
        bc::set_sys_int(bc::SYS_CREDIT_MINUTES, 0);
        bc::set_sys_int(bc::SYS_PRIOR_MINUTES, 0);
    }
    // A caller on a line rather than the sysop at the keyboard; NOCD keeps
    // the missing line from ending the call.
    void remote_caller() {
        env("NOCD", "1");
        bc::pcbfiles_state().local_mode = false;
        bc::lifecycle_state().mode_letter = '-';
    }
    std::string caller_log() const { return read_file("CALLER"); }
    bool logged(const std::string& text) const { return caller_log().find(text) != std::string::npos; }
    bool shown(const std::string& text) const { return screen().find(text) != std::string::npos; }
    // Columns from 1, as the screen numbers them.
    std::string cells(int r, int col, int n) const { return (row(r) + std::string(80, ' ')).substr(col - 1, n); }
};

}  // namespace bct
