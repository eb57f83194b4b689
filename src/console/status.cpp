// The status rows: the two rows below the caller window, drawn for the
// sysop alone in one of four pages.
#include "console/status.h"

#include "console/console_state.h"
#include "display/display_state.h"
#include "input/carrier.h"
#include "input/input_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "lifecycle/lifecycle_state.h"
#include "runtime/local_screen.h"
#include "runtime/util.h"

namespace bc {

namespace {

constexpr std::uint8_t ATTR_STATUS = 0x70;
constexpr std::uint8_t ATTR_NODE = 0x0F;
constexpr std::uint8_t ATTR_HIGHLIGHT = 0xF0;
constexpr char FRAMEWORK_VERSION[] = "3.4";

// Column 80 is never written: a character there would move the cursor on
// and, on the bottom row, scroll the whole screen up.
void status_text(std::string_view text) {
    for (char c : text) {
        if (where_x() >= 80) return;
        local_write(std::string_view(&c, 1));
    }
}

void status_char(char c) { status_text(std::string_view(&c, 1)); }
void status_space() { status_char(' '); }

void status_to_column(int n) {
    if (where_x() > n) {
        goto_xy(n, where_y());
        return;
    }
    while (where_x() < n) status_space();
}

void line_end() { local_write("\r\n"); }

Str255 usr_field(Field f) { return usr_text(f); }

void highlighted(char c) {
    set_text_attr(ATTR_HIGHLIGHT);
    status_char(c);
    set_text_attr(ATTR_STATUS);
}

void node_prefix() {
    const SystemConfig& cfg = pcbfiles_state().cfg;
    if (cfg.multi_node) {
        set_text_attr(ATTR_NODE);
        status_text(heap_text(cfg.node_text));
        status_space();
        set_text_attr(ATTR_STATUS);
    } else {
        status_space();
    }
}

void page_keys() {
    status_text("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
    status_text("\x18\x19");
    status_text("=+/-5min  v");
    status_text(FRAMEWORK_VERSION);
    status_to_column(79);
    line_end();
    status_text("  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ");
}

void page_caller() {
    const PcbState& p = pcbfiles_state();
    const Text<20>& door = lifecycle_state().door_name;
    node_prefix();
    status_text("(");
    status_text(p.connect_speed_text);
    if (sys_flag_on(SYS_ERROR_CORRECTED)) status_text("E");
    status_text(") ");
    status_text(p.user_name);
    status_text(" - ");
    status_text(usr_field(USR_CITY));
    status_to_column(67 - static_cast<int>(door.size()));
    status_text(door);
    status_space();
    status_text(sys_text(SYS_LOGON_TIME));
    highlighted(sys_char(SYS_SYSOP_NEXT));
    status_text(time_text());
    status_space();
    line_end();

    if (p.security_level > 0) {
        status_text(" (");
        status_text(yymmdd_to_mmddyy(usr_field(USR_LAST_DATE_ON)));
        status_text(")  #On=" + word_to_text(usr_word(USR_TIMES_ON)));
        status_text("  Sec" + word_to_text(p.current_conference) + "=" + int_to_text(p.security_level));
        status_text("  Up=" + word_to_text(usr_word(USR_UPLOADS)) + "/" + size_k_text(usr_bytes(USR_UPLOAD_BYTES)));
        status_text("  Dn=" + word_to_text(usr_word(USR_DOWNLOADS)) + "/" +
                    size_k_text(usr_bytes(USR_DOWNLOAD_BYTES)));
    }
    status_text("  (");
    if (sys_flag_on(SYS_PRINTER)) status_text("P");
    if (sys_flag_on(SYS_PAGE_BELL)) status_text("B");
    if (sys_flag_on(SYS_CALLER_ALARM)) status_text("A");
    status_text(")");
    if (display_state().printer_echo) status_text("P");
    if (display_state().debug_on) status_text("F");
    status_to_column(66);
    status_char(input_state().activity);
    status_text(" (Home)=Help ");
}

void page_details() {
    node_prefix();
    status_space();
    status_text(usr_field(USR_DATA_PHONE));
    status_text(" /  ");
    status_text(usr_field(USR_HOME_PHONE));
    status_text("  E/D: ");
    status_text(usr_field(USR_EXPIRY_DATE));
    // The password itself is never shown.
    status_text("  P/W: ************");
    status_to_column(79);
    line_end();
    status_text("  C1: ");
    status_text(usr_field(USR_COMMENT_1));
    status_text("   C2: ");
    status_text(usr_field(USR_COMMENT_2));
    status_to_column(79);
}

std::uint8_t conference_flag(std::uint32_t n) {
    const auto& flags = pcbfiles_state().conference_flags;
    return n < flags.size() ? flags[n] : 0;
}

void build_ruler(Text<76>& ruler, std::uint32_t offset, std::uint32_t highest) {
    ruler = std::string(76, ' ');
    for (std::uint32_t i = 0; i < 70; ++i) {
        std::uint32_t n = offset + i;
        char c = '.';
        if (n == 0) {
            c = 'm';
        } else if (n > highest) {
            c = ' ';
        } else if (n % 10 == 0) {
            c = static_cast<char>('0' + (n / 10) % 10);
            if (n >= 100) ruler.at(i + 5) = static_cast<char>('0' + (n / 100) % 10);
        }
        ruler.at(i + 6) = c;
    }
}

void page_areas() {
    ConsoleState& c = console_state();
    std::uint32_t highest = pcbfiles_state().cfg.highest_conference;
    if (c.status_page == 2 && c.areas_offset + 70u < highest)
        c.areas_offset = static_cast<std::uint16_t>(c.areas_offset + 70);
    else
        c.areas_offset = 0;
    build_ruler(c.areas_ruler, c.areas_offset, highest);

    node_prefix();
    status_text(c.areas_ruler);
    status_to_column(79);
    line_end();
    status_text(" areas: ");
    for (std::uint32_t i = 0; i < 70; ++i) {
        std::uint32_t n = c.areas_offset + i;
        std::uint8_t flag = n <= highest ? conference_flag(n) : 0;
        char digit = static_cast<char>('0' + i % 10);
        if (!(flag & 0x80))
            status_space();
        else if (flag & 0x01)
            highlighted(digit);
        else
            status_char(digit);
    }
    status_to_column(79);
}

}  // namespace

void open_status_line() {
    int rows = caller_rows();
    if (where_y() > rows) local_write("\r\n\r\n");
    caller_window(rows);
    goto_xy(1, rows);
    show_status(0);
}

void show_status(std::uint16_t page) {
    std::uint8_t attr = text_attr();
    check_carrier();
    int rows = caller_rows();
    int x = where_x();
    int y = where_y();
    if (y > rows) y = rows;

    full_window();
    goto_xy(1, rows + 1);
    set_text_attr(ATTR_STATUS);
    if (!sys_flag_on(SYS_DISPLAY)) {
        set_text_attr(0x0F);
        local_clear_screen();
        x = 1;
        y = 1;
    } else {
        switch (page) {
        case 1: page_keys(); break;
        case 2: page_areas(); break;
        case 3: page_details(); break;
        default: page_caller(); break;
        }
    }
    caller_window(rows);
    goto_xy(x, y);
    console_state().status_page = page;
    set_text_attr(attr);
}

void close_status_line() {
    int rows = caller_rows();
    full_window();
    goto_xy(1, rows + 2);
    local_clear_eol();
    goto_xy(1, rows + 1);
    local_clear_eol();
    goto_xy(1, rows);
}

}  // namespace bc
