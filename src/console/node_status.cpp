// This node's record in the shared node status file, the sysop's listing
// of all nodes and the chat requests of other nodes. The file is opened
// anew for every operation and held by no lock between them.
#include "console/node_status.h"

#include <cstring>
#include <vector>

#include "console/console_state.h"
#include "console/node_file.h"
#include "dispfile/display_file.h"
#include "display/ansi.h"
#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "pcbfiles/fields.h"
#include "pcbfiles/pcb_state.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/fio.h"
#include "runtime/local_screen.h"
#include "runtime/runtime_state.h"
#include "runtime/util.h"

namespace bc {

namespace {

// Another node holds a lock only for a read and a write: a short wait
// gets it, where giving up at once would lose this node's in-use bit.
constexpr int LOCK_TRIES = 20;
constexpr std::int32_t LOCK_WAIT_MS = 25;

bool lock_waiting(std::int16_t h, std::int32_t offset, std::uint16_t length) {
    for (int i = 0; i < LOCK_TRIES; ++i) {
        if (fio_lock(h, offset, length)) return true;
        delay_ms(LOCK_WAIT_MS);
    }
    return false;
}

// A seek on the way to a write that fails ends the door as a failed write
// does: nothing is written at whatever place the file stands.
void seek_for_write(std::int16_t h, std::int32_t offset, std::uint16_t count) {
    if (!fio_lseek(h, offset, SEEK_FROM_START)) write_failure_exit(h, runtime_state().fio.fio_regs.ax, count);
}

// False when the bytes could not be read there, the seek included.
bool read_at(std::int16_t h, std::int32_t offset, void* buffer, std::uint16_t count) {
    return fio_lseek(h, offset, SEEK_FROM_START) && fio_read(h, buffer, count) == static_cast<std::int16_t>(count);
}

// Bytes another node may be changing under their lock at this moment: a
// plain read that met the lock would fail as a file access does, with a
// line on the sysop's screen and a 3-second pause. Read under the lock,
// taken at once or (waiting) after a short wait; false, nothing read,
// while another node holds it.
bool read_shared(std::int16_t h, std::int32_t offset, void* buffer, std::uint16_t count, bool waiting) {
    if (!(waiting ? lock_waiting(h, offset, count) : fio_lock(h, offset, count))) return false;
    bool ok = read_at(h, offset, buffer, count);
    fio_unlock(h, offset, count);
    return ok;
}

void write_at(std::int16_t h, std::int32_t offset, const void* buffer, std::uint16_t count) {
    seek_for_write(h, offset, count);
    fio_write(h, buffer, count);
}

Str255 status_file_name() { return heap_text(pcbfiles_state().cfg.node_status_file); }

// This node's number; 0 when it has no record (below 1).
std::uint16_t this_node() {
    std::int16_t n = int_value(heap_text(pcbfiles_state().cfg.node_text));
    return n < 1 ? 0 : static_cast<std::uint16_t>(n);
}

// The header, read by the writer: a read at the wrong place would look
// like no header and have the whole file rebuilt.
bool read_header(std::int16_t h, NodeStatusHeader& header) {
    std::uint8_t bytes[NODE_HEADER_SIZE] = {0};
    seek_for_write(h, 0, NODE_HEADER_SIZE);
    if (fio_read(h, bytes, NODE_HEADER_SIZE) != NODE_HEADER_SIZE) return false;
    decode_node_header(bytes, header);
    return header.record_size == NODE_RECORD_SIZE;
}

// Record n, to be changed and written back: what a failed seek would read
// is some other bytes of the file.
void read_record_for_write(std::int16_t h, std::uint16_t count, std::uint16_t n, std::uint8_t bytes[NODE_RECORD_SIZE]) {
    std::memset(bytes, 0, NODE_RECORD_SIZE);
    seek_for_write(h, node_record_offset(count, n), NODE_RECORD_SIZE);
    (void)fio_read(h, bytes, NODE_RECORD_SIZE);
}

// Lays the file out for `count` records. The bitmaps and records of
// `old` (count 0: none) are kept, so that a node with a higher number
// than the file was built for does not wipe out the other nodes.
void build_file(std::int16_t h, std::uint16_t count, const NodeStatusHeader& old) {
    std::uint16_t old_b = node_bitmap_size(old.count), b = node_bitmap_size(count);
    std::vector<std::uint8_t> maps(2u * old_b, 0);
    std::vector<std::uint8_t> records(static_cast<std::size_t>(old.count) * NODE_RECORD_SIZE, 0);
    if (old.count > 0) {
        seek_for_write(h, NODE_HEADER_SIZE, static_cast<std::uint16_t>(maps.size()));
        (void)fio_read(h, maps.data(), static_cast<std::uint16_t>(maps.size()));
        for (std::uint16_t n = 1; n <= old.count; ++n)
            read_record_for_write(h, old.count, n, records.data() + static_cast<std::size_t>(n - 1) * NODE_RECORD_SIZE);
    }
    NodeStatusHeader header;
    header.count = count;
    std::uint8_t head[NODE_HEADER_SIZE];
    encode_node_header(header, head);
    std::vector<std::uint8_t> bitmaps(2u * b, 0);
    if (old_b > 0) {  // a new file has no maps to carry over (and memcpy takes no null source)
        std::memcpy(bitmaps.data(), maps.data(), old_b);
        std::memcpy(bitmaps.data() + b, maps.data() + old_b, old_b);
    }
    write_at(h, 0, head, NODE_HEADER_SIZE);
    fio_write(h, bitmaps.data(), static_cast<std::uint16_t>(bitmaps.size()));
    static const std::uint8_t ZERO[NODE_RECORD_SIZE] = {0};
    for (std::uint16_t n = 1; n <= count; ++n) {
        const std::uint8_t* r = n <= old.count ? records.data() + static_cast<std::size_t>(n - 1) * NODE_RECORD_SIZE : ZERO;
        write_at(h, node_record_offset(count, n), r, NODE_RECORD_SIZE);
    }
}

void mark_node_in_use(std::int16_t h, std::uint16_t count, std::uint16_t n, bool on) {
    std::int32_t offset = node_in_use_offset(count, n);
    std::uint8_t mask = node_in_use_mask(n);
    if (!lock_waiting(h, offset, 1)) return;
    std::uint8_t byte = 0;
    seek_for_write(h, offset, 1);
    (void)fio_read(h, &byte, 1);
    byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    write_at(h, offset, &byte, 1);
    fio_unlock(h, offset, 1);
}

// No letter of this door's own yet: the operation text goes in beside the
// letter the record has (PCBoard's "running a door"), not code FFh.
constexpr std::uint8_t NO_LETTER = 0xFF;

// The shared file, opened for a change, made when missing. It is made only
// where there is none, so that two nodes starting at once never truncate
// each other's.
std::int16_t open_for_change(const Str255& name) {
    std::int16_t h = fio_exists(name) ? fio_open(name, DosAccess::read_write) : fio_create_new(name);
    if (h == -1) h = fio_open(name, DosAccess::read_write);
    return h;
}

// with_caller: the caller's name and city go in; without, the record is
// given back empty.
void write_node_record(std::uint8_t letter, std::string_view operation, bool with_caller = true) {
    if (!pcbfiles_state().cfg.multi_node) return;
    console_state().current_node_letter = letter;
    std::uint16_t n = this_node();
    if (n == 0) return;
    std::int16_t h = open_for_change(status_file_name());
    if (h == -1) return;

    // The header is read, and the file laid out, under the header's lock:
    // a node that made the file a moment ago holds it until it is built.
    bool header_locked = lock_waiting(h, 0, NODE_HEADER_SIZE);
    NodeStatusHeader header;
    if (!read_header(h, header)) {
        build_file(h, node_count_for(n), NodeStatusHeader{NODE_FILE_MARK, 0, NODE_RECORD_SIZE});
        header.count = node_count_for(n);
    } else if (header.count < n) {
        build_file(h, node_count_for(n), header);
        header.count = node_count_for(n);
    }
    if (header_locked) fio_unlock(h, 0, NODE_HEADER_SIZE);

    // The record lock keeps a chat request that another node writes
    // meanwhile; without it the request would be written over.
    std::int32_t offset = node_record_offset(header.count, n);
    bool locked = lock_waiting(h, offset, NODE_RECORD_SIZE);
    std::uint8_t bytes[NODE_RECORD_SIZE];
    read_record_for_write(h, header.count, n, bytes);
    if (letter == NO_LETTER) letter = bytes[0];
    mark_node_in_use(h, header.count, n, letter != 0);
    NodeStatusRecord r;
    if (letter != 0 && letter != ' ') decode_node_record(bytes, r);
    r.letter = letter;
    if (with_caller) {
        r.name = sys_text(SYS_FULL_NAME);
        r.city = usr_text(USR_CITY);
    }
    r.operation = operation;
    encode_node_record(r, bytes);
    write_at(h, offset, bytes, NODE_RECORD_SIZE);
    if (locked) fio_unlock(h, offset, NODE_RECORD_SIZE);
    fio_close(h);
}

// Control characters of another node's texts are shown as blanks: what a
// file holds never reaches a terminal as a sequence.
template <std::size_t N>
Text<N> printable(const Text<N>& t) {
    Text<N> out = t;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out.byte(i) < 32 || out.byte(i) == 127) out.at(i) = ' ';
    return out;
}

void clear_to_line_end() {
    if (pcbfiles_state().ansi_on || pcbfiles_state().local_mode) display_clear_eol();
}

// Right-aligned to three characters; a longer number stands whole.
Text<8> right3(std::uint16_t n) {
    Text<8> t = word_to_text(n);
    while (t.size() < 3) t = " " + t;
    return t;
}

void show_node_line(std::uint16_t n, const NodeStatusRecord& r) {
    display_state().p2 = right3(n);
    display("$RED$$2$ ");
    if (r.letter == 'A')
        display("$WHITE$*");
    else
        display_translated(" ");
    Str255 status = r.operation.empty() ? Str255(node_status_text(r.letter)) : Str255(r.operation);
    if (r.chat_request != 0) status += " " + word_to_text(r.chat_request);
    Text<20> idle = node_idle_text(n);
    std::size_t room = 30 - idle.size();
    status.truncate(room);
    while (status.size() + idle.size() < 31) status += ' ';
    display("$GREEN$");
    display_translated(printable(status) + idle);
    display_state().p3 = printable(r.name);
    display("  $CYAN$$3$");
    if (!r.city.empty() && r.city.front() != ' ') display_translated(" - " + printable(r.city));
    clear_to_line_end();
    newline();
}

}  // namespace

Text<20> node_idle_text(std::uint16_t n) {
    Str255 log = heap_text(pcbfiles_state().cfg.caller_log_file);
    std::size_t digits = int_to_text(int_value(heap_text(pcbfiles_state().cfg.node_text))).size();
    log.truncate(log.size() > digits ? log.size() - digits : 0);
    log += word_to_text(n);
    if (!fio_exists(log)) return "*";
    std::int16_t h = fio_open(log, DosAccess::read);
    if (h == -1) return "*";
    std::uint16_t date = 0, time = 0;
    bool got = fio_file_time(h, date, time);
    fio_close(h);
    if (!got) return "*";
    std::int64_t idle = calendar_minutes_now() - calendar_minutes(date, time);
    if (idle < 0) idle = 0;
    if (idle < 240) return long_to_text(static_cast<std::int32_t>(idle)) + " min";
    return long_to_text(static_cast<std::int32_t>(idle / 60 > 99999999 ? 99999999 : idle / 60)) + " hours";
}

void set_node_status(char letter) { write_node_record(static_cast<std::uint8_t>(letter), ""); }

void set_node_operation(std::string_view text) { write_node_record(console_state().current_node_letter, text); }

void clear_node_status() { write_node_record(0, "", false); }

void show_node_status() {
    Str255 name = status_file_name();
    std::int16_t h = name.empty() ? -1 : fio_open(name, DosAccess::read);
    if (h == -1) {
        // For the sysop alone: the key did something, and what it looked for.
        if (name.empty()) {
            con_write_line("\r\nThis board names no node status file (PCBOARD.DAT).");
        } else {
            con_write_line("\r\nThis board has no node status file: " + name);
            std::string note = dos_not_found_note(name.str());
            if (!note.empty()) con_write_line("(" + note + ")");
        }
        return;
    }
    newline();
    display_line("Node         Status         Idle Time         Caller Name and Location");
    display_translated_line("---- ---------------------- --------- --------------------------------------");
    // Each part under its lock, waited for a moment: a record another node
    // keeps locked is passed by.
    NodeStatusHeader header;
    std::uint8_t head[NODE_HEADER_SIZE] = {0};
    if (!read_shared(h, 0, head, NODE_HEADER_SIZE, true)) std::memset(head, 0, sizeof head);
    decode_node_header(head, header);
    std::uint16_t b = node_bitmap_size(header.count);
    std::vector<std::uint8_t> maps(2u * b, 0);
    if (!maps.empty() && !read_shared(h, NODE_HEADER_SIZE, maps.data(), static_cast<std::uint16_t>(maps.size()), true))
        std::fill(maps.begin(), maps.end(), 0);
    for (std::uint32_t n = 1; n <= header.count; ++n) {
        auto node = static_cast<std::uint16_t>(n);
        if ((maps[b + (n - 1) / 8] & node_in_use_mask(node)) == 0) continue;
        std::uint8_t bytes[NODE_RECORD_SIZE] = {0};
        if (!read_shared(h, node_record_offset(header.count, node), bytes, NODE_RECORD_SIZE, true)) continue;
        NodeStatusRecord r;
        decode_node_record(bytes, r);
        if (r.letter < 0x20) continue;
        if (more_check()) break;
        show_node_line(node, r);
    }
    clear_to_line_end();
    newline();
    display(" $WHITE$*$DEFAULT$ = Node available for CHAT request.");
    clear_to_line_end();
    newline();
    fio_close(h);
}

void check_chat_request() {
    if (!pcbfiles_state().cfg.multi_node) return;
    ConsoleState& c = console_state();
    std::int32_t now = seconds_now();
    if (now < c.last_request_check) now += 86400;
    if (c.last_request_check + pcbfiles_state().cfg.node_poll_seconds > now) return;
    c.last_request_check = now;
    std::uint16_t n = this_node();
    if (n == 0) return;

    std::int16_t h = fio_open(status_file_name(), DosAccess::read_write);
    if (h == -1) return;
    // What another node holds locked now is looked at again at the next
    // check: a key wait never waits on another node.
    NodeStatusHeader header;
    std::uint8_t head[NODE_HEADER_SIZE];
    if (!read_shared(h, 0, head, NODE_HEADER_SIZE, false)) {
        fio_close(h);
        return;
    }
    decode_node_header(head, header);
    if (header.record_size != NODE_RECORD_SIZE || header.count < n) {
        fio_close(h);
        return;
    }
    // Taken under the record lock, so that a request is answered once and
    // none written meanwhile is lost.
    std::int32_t offset = node_record_offset(header.count, n);
    if (!fio_lock(h, offset, NODE_RECORD_SIZE)) {
        fio_close(h);
        return;
    }
    std::uint8_t bytes[NODE_RECORD_SIZE];
    read_record_for_write(h, header.count, n, bytes);
    NodeStatusRecord mine;
    decode_node_record(bytes, mine);
    std::uint16_t from = mine.chat_request;
    NodeStatusRecord asker;
    if (from != 0 && from <= header.count) {
        // The asking node's name, read before the request is taken.
        std::uint8_t theirs[NODE_RECORD_SIZE] = {0};
        if (from == n) {
            std::memcpy(theirs, bytes, NODE_RECORD_SIZE);
        } else if (!read_shared(h, node_record_offset(header.count, from), theirs, NODE_RECORD_SIZE, false)) {
            fio_unlock(h, offset, NODE_RECORD_SIZE);
            fio_close(h);
            return;
        }
        decode_node_record(theirs, asker);
    }
    if (from != 0) {
        mine.chat_request = 0;
        // Only the request field is written: the rest stays as it was.
        bytes[2] = bytes[3] = 0;
        write_at(h, offset, bytes, NODE_RECORD_SIZE);
    }
    fio_unlock(h, offset, NODE_RECORD_SIZE);
    if (from == 0) {
        fio_close(h);
        return;
    }
    erase_line(0);
    display_state().p3 = printable(asker.name);
    display_state().p5w = from;
    display("$RED$($3$) on node ($5W$) wants to CHAT with you!");
    beep();
    newline();
    display_file_keep_answer("QUOREQ");
    display_state().type_ahead.clear();
    display_state().line_count = LINES_ABORTED;
    fio_close(h);
}

}  // namespace bc
