// PCBOARD.SYS and the caller's record of the users file: loaded once at
// start-up, written back once at the end.
#include "pcbfiles/pcboard_sys.h"

#include <cstring>

#include "display/display_state.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/util.h"

namespace bc {

namespace {

constexpr std::uint16_t USER_RECORD_SIZE = 400;
// A user number of two blanks: no record at all.
constexpr std::uint16_t NO_USER = 8224;
// "-1" in the user number field.
constexpr std::uint16_t MINUS_ONE_TEXT = 12589;

template <std::size_t N>
Text<N> trimmed_field(Field f) {
    Text<N> t(sys_text(f));
    trim_right(t);
    return t;
}

// The five-character speed field cuts the speeds of today: "11520" stands
// for 115200, and a speed the host told in whole is shown whole when the
// field holds its first five digits.
Text<8> speed_shown(const Text<8>& field) {
    const Text<8>& whole = pcbfiles_state().host_speed;
    if (!whole.empty() && field.size() == 5 && whole.size() > 5 && whole.sub(0, 5) == field) return whole;
    if (field == "11520") return "115200";
    return field;
}

// Attempts, a second apart, to lock the caller's record.
constexpr int LOCK_ATTEMPTS = 5;

// A host may write more than PCBoard's 144 bytes; beyond this it is no
// PCBOARD.SYS at all.
constexpr std::uint32_t SYS_FILE_MAX = 65536;
constexpr std::uint16_t CHUNK = 4096;

// Writes the whole tail; on a short write, what was written and asked of
// the last chunk.
bool write_tail(std::int16_t h, const std::vector<std::uint8_t>& tail) {
    for (std::size_t at = 0; at < tail.size(); at += CHUNK) {
        auto n = static_cast<std::uint16_t>(tail.size() - at < CHUNK ? tail.size() - at : CHUNK);
        fio_write(h, tail.data() + at, n);
        if (runtime_state().fio.fio_short_write) return false;
    }
    return true;
}

}  // namespace

void read_pcboard_sys() {
    PcbState& p = pcbfiles_state();
    std::memset(p.sys_image, 0, sizeof p.sys_image);
    std::int16_t h = open_or_exit(lifecycle_state().pcboard_sys_path, DosAccess::read, 9990);
    std::int16_t n = fio_read(h, p.sys_image, sizeof p.sys_image);
    p.sys_length = n > 0 ? static_cast<std::uint16_t>(n) : 0;
    // The rest is kept whole to be written back; a tail that cannot be read
    // ends the start, as writing the file back without it would lose it.
    p.sys_tail.clear();
    std::uint8_t chunk[CHUNK];
    while (p.sys_length == sizeof p.sys_image) {
        std::int32_t at = static_cast<std::int32_t>(sizeof p.sys_image + p.sys_tail.size());
        std::int16_t got = fio_read(h, chunk, CHUNK);
        if (got < 0) read_failure_exit(h, CHUNK, at);
        if (got == 0) break;
        if (at + got > static_cast<std::int32_t>(SYS_FILE_MAX)) {
            display_state().p3 = dos_shown_path(lifecycle_state().pcboard_sys_path.view());
            display_state().p7l = static_cast<std::int32_t>(SYS_FILE_MAX);
            error_exit("$3$ is longer than $7L$ bytes: no PCBOARD.SYS");
        }
        p.sys_tail.insert(p.sys_tail.end(), chunk, chunk + got);
    }
    fio_close(h);
}

void load_pcboard_sys() {
    read_pcboard_sys();
    std::uint16_t user = sys_word(SYS_USER_NUMBER);
    if (sys_image()[SYS_FULL_NAME.offset] <= 32 || user == NO_USER || user == MINUS_ONE_TEXT) {
        char m = lifecycle_state().mode_letter;
        if (m == '-' || m == 'N' || m == 'R') fio_delete(lifecycle_state().door_bat_path);
        display_state().p6w = user;
        error_exit("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }
    pcbfiles_state().local_mode = sys_char(SYS_CONNECT_SPEED) == 'L';
    pcbfiles_state().connect_speed_text = speed_shown(trimmed_field<8>(SYS_CONNECT_SPEED));
    pcbfiles_state().ansi_on = sys_char(SYS_GRAPHICS) == 'Y';
    pcbfiles_state().first_name = trimmed_field<20>(SYS_FIRST_NAME);
    pcbfiles_state().language = trimmed_field<4>(SYS_LANGUAGE);
}

void read_user_record(std::uint16_t n) {
    if (n == NO_USER) return;
    read_record(heap_text(pcbfiles_state().cfg.users_file), static_cast<std::uint16_t>(n - 1), user_record(),
                USER_RECORD_SIZE);
}

void load_user_record() {
    read_user_record(sys_word(SYS_USER_NUMBER));

    Text<6> expiry(usr_text(USR_EXPIRY_DATE));
    bool expired = pcbfiles_state().cfg.enforce_expiry && expiry.front() != '0' && expiry < date_yymmdd();
    pcbfiles_state().security_level = expired ? usr_byte(USR_EXPIRED_SECURITY) : usr_byte(USR_SECURITY);

    std::uint8_t conf = usr_byte(USR_LAST_CONFERENCE);
    pcbfiles_state().current_conference = (conf == 0 || conf == 255) ? usr_word(USR_LAST_CONFERENCE_WORD) : conf;

    pcbfiles_state().user_name = trimmed_field<30>(SYS_FULL_NAME);
}

void save_pcboard_sys() {
    const Str50& target = lifecycle_state().pcboard_sys_path;
    PcbState& p = pcbfiles_state();
    // A new file takes the old one's place whole: the BBS never reads a
    // part of one, whenever the door is stopped.
    std::int16_t h = fio_create_replacement(target);
    if (h == -1) {
        fio_prepare_name(target);
        cant_open_exit(112);
    }
    fio_write(h, p.sys_image, p.sys_length);
    FioState& f = runtime_state().fio;
    if (!f.fio_short_write) write_tail(h, p.sys_tail);
    if (f.fio_short_write) {
        // The old file stays as it was; the part written goes.
        std::uint16_t written = f.fio_regs.ax;
        std::uint16_t asked = f.fio_regs.cx;
        note_failure_reason(target, "");
        fio_close(h);
        display_state().p4 = dos_shown_path(target.view());
        display_state().p5w = written;
        display_state().p6w = asked;
        error_exit("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
    bool placed = fio_commit(h);
    fio_close(h);
    if (!placed) {
        fio_prepare_name(target);
        cant_open_exit(112);
    }
}

void update_pcboard_sys() {
    sys_image()[SYS_CONFERENCE.offset] = usr_byte(USR_LAST_CONFERENCE);
    set_sys_word(SYS_CONFERENCE_WORD, usr_word(USR_LAST_CONFERENCE_WORD));
    save_pcboard_sys();
}

void blank_pcboard_sys() {
    std::memset(sys_image() + 9, ' ', 119);
    save_pcboard_sys();
}

void write_user_record(std::uint16_t n) {
    if (n == NO_USER) return;
    const std::uint16_t index = static_cast<std::uint16_t>(n - 1);
    std::int16_t h = open_or_exit(Text<64>(heap_text(pcbfiles_state().cfg.users_file)), DosAccess::read_write, 9998);
    // The users file is shared by every node: the record is locked while
    // it is written. Another node's lock on it is waited for a while; a
    // lock that stays makes the write fail (DOS refuses it) and ends the
    // door with the write failure.
    std::int32_t offset = static_cast<std::int32_t>(std::uint32_t{index} * USER_RECORD_SIZE);
    bool locked = false;
    for (int i = 0; i < LOCK_ATTEMPTS && !locked; ++i) {
        locked = fio_lock(h, offset, USER_RECORD_SIZE);
        if (!locked) delay_ms(1000);
    }
    write_record_at(h, index, user_record(), USER_RECORD_SIZE);
    if (locked) fio_unlock(h, offset, USER_RECORD_SIZE);
    fio_close(h);
}

void save_user_record() { write_user_record(sys_word(SYS_USER_NUMBER)); }

}  // namespace bc
