// Display files: the sysop's text files shown to the caller, with variants
// by graphics, language and security level, "@X" colour codes, macros,
// "More:" pauses, help topics and the result file of a command.
#include "dispfile/display_file.h"

#include "dispfile/dispfile_state.h"
#include "display/ansi.h"
#include "display/display_state.h"
#include "display/macros.h"
#include "display/output.h"
#include "display/prompts.h"
#include "fileserv/security.h"
#include "input/input_state.h"
#include "pcbfiles/pcb_state.h"
#include "platform/byte_scan.h"
#include "runtime/fio.h"
#include "runtime/runtime_state.h"
#include "runtime/text.h"
#include "runtime/util.h"

namespace bc {

namespace {

constexpr unsigned char CTRL_Z = 0x1A;
constexpr std::uint32_t FULL_BUFFER = 4096;
constexpr std::size_t PIECE = 250;

// The state of one display; nothing of it outlives the call.
struct Showing {
    int mode = DISPLAY_TEXT;
    Str50 file;
    std::int16_t handle = -1;
    DosBlock block;
    std::uint16_t buffer_size = 0;
    std::int16_t count = 0;  // bytes in the buffer (-1 after a failed read)
    std::int32_t index = 1;  // next byte, from 1
    Str255 line;
    bool macros_on = true;
    bool showing = true;
    Text<40> topic;
    // A forced logoff is under way: the logoff screen is shown to its end
    // without pauses, since every wait ends at once now.
    bool at_logoff = false;
    bool rewound = false;
};

bool listing_stopped(const Showing& d) {
    if (d.at_logoff) return display_state().line_count >= LINES_STOPPED;
    return more_check();
}

// The file starts again from the top at the next byte.
void rewind(Showing& d) {
    fio_lseek(d.handle, 0, SEEK_FROM_START);
    d.count = 1;
    d.index = d.count + 1;
    d.rewound = true;
}

// A prompt inside the logoff screen returns at once, the call is ending:
// the display must not go round again.
bool prompt_cut_short(const Showing& d) { return d.at_logoff && input_state().forced_logoff; }

// DOS names: at most 8 characters of name and 4 of extension (dot included).
Str50 variant_name(std::string_view base, std::string_view suffix, const Text<8>& security, bool& tried_security,
                   Str50& plain) {
    Str255 whole(base);
    whole += suffix;
    std::string_view w = whole.view();
    std::size_t sep = w.find_last_of("\\:");
    std::string_view dir = sep == std::string_view::npos ? std::string_view() : w.substr(0, sep + 1);
    std::string_view rest = sep == std::string_view::npos ? w : w.substr(sep + 1);
    std::size_t dot = rest.rfind('.');
    Text<8> name(dot == std::string_view::npos ? rest : rest.substr(0, dot));
    Text<4> ext(dot == std::string_view::npos ? std::string_view() : rest.substr(dot));

    plain = Str50(dir);
    plain += name;
    plain += ext;

    std::size_t k = !suffix.empty() && suffix[0] == 'G' ? 4 : 3;
    tried_security = name.size() > k && name.byte(2) > '9';
    if (!tried_security) return {};
    Str50 with_level(dir);
    with_level += security;
    with_level += name.sub(3);
    with_level += ext;
    return with_level;
}

Str50 choose_variant(std::string_view base) {
    PcbState& p = pcbfiles_state();
    Text<8> security = int_to_text(p.security_level);
    while (security.size() < 3) security.insert(0, "0");

    Text<5> suffixes[4];
    int n = 0;
    if (p.ansi_on) {
        suffixes[n] = "G";
        suffixes[n++] += p.language;
        suffixes[n++] = "G";
    }
    suffixes[n++] = p.language;
    suffixes[n++] = "";

    for (int i = 0; i < n; ++i) {
        bool tried = false;
        Str50 plain;
        Str50 with_level = variant_name(base, suffixes[i], security, tried, plain);
        if (tried && fio_exists(with_level)) return with_level;
        if (fio_exists(plain)) return plain;
    }
    return {};
}

// A folder's variants all come before the next folder's: the node's own
// files win over the board's.
Str50 choose_file(std::string_view base) {
    for (const Str50& place : sysop_file_places(base)) {
        Str50 found = choose_variant(place);
        if (!found.empty()) return found;
    }
    return {};
}

// A result line: the BBS's directories are taken out of every path, so the
// caller sees file names only. end_line is false for the pieces of a long
// line and for a last line without a line end.
void result_line(const Showing& d, const Str255& text, bool end_line) {
    Str255 t = text + " ";
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '/') t.at(i) = '\\';
    if (d.macros_on) expand_macros(t);

    std::string_view v = t.view();
    std::size_t pos = 0;
    while (pos < v.size()) {
        std::size_t blank = v.find(' ', pos);
        std::size_t end = blank == std::string_view::npos ? v.size() : blank + 1;
        Str255 word(v.substr(pos, end - pos));
        pos = end;
        if (!end_line && pos >= v.size() && word.back() == ' ') word.truncate(word.size() - 1);
        if (!pcbfiles_state().local_mode) {
            std::size_t drive = word.find(":\\");
            if (drive != Str255::npos) {
                std::size_t from = drive > 0 ? drive - 1 : 0;
                std::size_t last = word.view().rfind('\\');
                Str255 kept(word.sub(0, from));
                kept += word.sub(last + 1);
                word = kept;
            }
        }
        display_raw(word);
    }
    if (end_line) newline();
}

void help_line(Showing& d) {
    Str255& line = d.line;
    if (!d.showing) {
        if (line.front() == ':' && line.sub(1).substr(0, d.topic.size()) == d.topic.view()) {
            d.showing = true;
            d.topic = line.sub(1);
        }
        return;
    }
    if (line.starts_with("~~")) {
        press_enter();
        d.topic.clear();
        d.showing = true;
        rewind(d);
        if (prompt_cut_short(d)) d.count = 0;
        return;
    }
    if (line.front() == '~') {
        if (d.topic.empty()) {
            ask_none("Topic:");
        } else {
            // The topic is what the caller typed: a text, not macros.
            display_state().p2 = d.topic;
            ask_none("[$2$] Subtopic:");
        }
        Str255 answer = input_state().answer_line;
        if (answer.empty() || prompt_cut_short(d) || answer_ended_call()) {
            d.count = 0;
            return;
        }
        upcase_text(answer);
        Str255 topic = d.topic;
        if (!topic.empty()) topic += " ";
        topic += answer;
        d.topic = topic;
        input_state().answer_line.clear();
        d.showing = false;
        rewind(d);
        return;
    }
    if (line.front() == ':') return;
    display(line);
}

// One line's text and help handling, without a line end of its own.
void final_line(Showing& d) {
    if (d.macros_on && d.mode != DISPLAY_HELP) expand_macros(d.line);
    if (d.line == "$NOMACS$") {
        d.macros_on = !d.macros_on;
    } else if (d.line == "$HELPFILE$") {
        d.mode = DISPLAY_HELP;
    } else if (d.mode == DISPLAY_HELP) {
        help_line(d);
    } else if (d.mode == DISPLAY_RESULT) {
        // Macros were expanded above; the result handling must not do it again.
        bool macros = d.macros_on;
        d.macros_on = false;
        result_line(d, d.line, false);
        d.macros_on = macros;
    } else {
        display_raw(d.line);
    }
    d.line.clear();
}

// At logoff the count only climbs from where the logoff left it: kept
// below the stop marks, so that only a key ever stops the screen there.
void hold_logoff_count(const Showing& d) {
    std::int16_t& n = display_state().line_count;
    if (d.at_logoff && n >= 0 && n < LINES_STOPPED) n = LINES_DOOR_OUTPUT;
}

void line_end(Showing& d) {
    if (listing_stopped(d)) {
        d.count = 0;
        d.line.clear();
    }
    hold_logoff_count(d);
    switch (d.mode) {
    case DISPLAY_RESULT:
        result_line(d, d.line, true);
        break;
    case DISPLAY_SCREEN:
        if (d.line.front() == ';') d.line.at(0) = ' ';
        display(d.line);
        newline();
        break;
    default:
        final_line(d);
        if (d.showing) newline();
        break;
    }
    d.line.clear();
}

void piece_check(Showing& d) {
    if (d.line.size() > PIECE) {
        if (listing_stopped(d)) {
            d.count = 0;
            d.line.clear();
        } else {
            final_line(d);
        }
    }
}

void add_byte(Showing& d, unsigned char c) {
    Str255& line = d.line;
    line.push_back(static_cast<char>(c));
    std::size_t n = line.size();
    if (n > 3 && line[n - 4] == '@' && line[n - 3] == 'X') {
        Text<4> code(line.sub(n - 4));
        line.truncate(n - 4);
        line += attr_to_ansi(code);
    }
    piece_check(d);
}

// A colour code "@Xnn" may still end in the next bytes when one of the
// line's last three is its '@'.
bool tail_has_code_start(const Str255& line) {
    std::size_t n = line.size();
    for (std::size_t i = n > 3 ? n - 3 : 0; i < n; ++i)
        if (line[i] == '@') return true;
    return false;
}

// How many of the next bytes are plain text: no line end, end of file or '@'.
std::size_t plain_run(const unsigned char* p, std::size_t limit) {
    static constexpr unsigned char ENDS[] = {'\r', '\n', CTRL_Z, '@'};
    return span_without(p, limit, ENDS);
}

}  // namespace

void display_file(std::string_view name, int mode) {
    Showing d;
    d.at_logoff = input_state().forced_logoff;
    if (listing_stopped(d) || name.empty()) return;

    d.mode = mode;
    Str50 base(name);
    d.file = choose_file(base);
    if (d.file.empty()) return;
    d.handle = fio_open(d.file, DosAccess::read);
    if (d.handle == -1) return;

    default_colour();
    std::uint32_t size = FULL_BUFFER;
    std::uint32_t quarter = largest_dos_block() / 4;
    if (quarter < size) size = quarter;
    if (size == 0) {
        log_message("Can't allocate DISPLAY_FILE buffer!", true);
        fio_close(d.handle);
        return;
    }
    dos_getmem(d.block, size);
    d.buffer_size = static_cast<std::uint16_t>(size);
    unsigned char* buffer = d.block.data();

    Str255& answer_line = input_state().answer_line;
    if (mode == DISPLAY_HELP && !answer_line.empty()) {
        d.topic = answer_line;
        d.showing = false;
    }

    do {
        if (d.index > d.count) {
            buffer[0] = CTRL_Z;
            d.index = 1;
            d.count = fio_read(d.handle, buffer, d.buffer_size);
            if (d.count < 1) buffer[0] = CTRL_Z;  // a failed read ends the file
        }
        unsigned char c = buffer[d.index - 1];
        ++d.index;
        if (c == '\r') {
            // ignored: lines end at LF
        } else if (c == '\n') {
            line_end(d);
        } else if (c == CTRL_Z) {
            d.rewound = false;
            final_line(d);
            // A subtopic asked on a last line without a line end still
            // searches the file.
            if (!d.rewound) d.count = 0;
        } else if (c != '@' && !tail_has_code_start(d.line)) {
            // The bytes up to the next line end or '@' go on the line in one
            // piece: no colour code can end among them, and the piece's
            // length is looked at after the byte where one at a time would.
            auto after = static_cast<std::size_t>(d.count - (d.index - 1));
            std::size_t n = plain_run(buffer + d.index - 1, std::min(after, PIECE > d.line.size() ? PIECE - d.line.size() : 0));
            d.line.push_back(static_cast<char>(c));
            d.line.append(std::string_view(reinterpret_cast<const char*>(buffer) + d.index - 1, n));
            d.index = static_cast<std::int32_t>(d.index + n);
            piece_check(d);
        } else {
            add_byte(d, c);
        }
        if (d.mode == DISPLAY_HELP && !d.showing && d.count == 0) {
            display_translated_line("Sorry, help topic not available.");
            rewind(d);
            d.topic.clear();
            d.showing = true;
        }
    } while (d.count != 0);

    final_line(d);
    fio_close(d.handle);
    free_dos_block(d.block);
    display_state().hooks.status_rows();
    if (display_state().line_count >= LINES_ABORTED) display_state().line_count = 1;
}

void display_file_keep_answer(std::string_view name) {
    Str128 kept = input_state().answer_line;
    display_file(name, DISPLAY_TEXT);
    input_state().answer_line = kept;
}

void show_help(std::string_view name) {
    display_state().hooks.node_operation("Getting Help");
    display_file(name, DISPLAY_HELP);
}

void set_sysop_file_folders(const std::vector<Str50>& folders) { dispfile_state().folders = folders; }

std::vector<Str50> sysop_file_places(std::string_view name) {
    const std::vector<Str50>& folders = dispfile_state().folders;
    if (folders.empty() || name.empty() || name.find_first_of("\\:/") != std::string_view::npos) return {Str50(name)};
    std::vector<Str50> places;
    for (const Str50& folder : folders) places.push_back(path_join(folder, name));
    return places;
}

void dispfile_register_hooks() {
    display_state().hooks.show_help = show_help;
    runtime_state().hooks.show_result_file = [](std::string_view name) { display_file(name, DISPLAY_RESULT); };
}

void disp_request(std::string_view name) {
    Str50 file(name);
    if (fio_exists(file) && file_security_check(file, heap_text(pcbfiles_state().cfg.file_security_list))) {
        display_file_keep_answer(file);
    } else {
        display_state().p2 = file;
        log_message("Rejected DISP request: $2$", true);
    }
}

}  // namespace bc
