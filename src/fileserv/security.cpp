// The file security check: the BBS's list of directories and name patterns
// with the level and password each needs. The first entry that fits the
// file decides; a file no entry fits may be had.
#include "fileserv/security.h"

#include <vector>

#include "display/display_state.h"
#include "display/output.h"
#include "display/prompts.h"
#include "input/input_state.h"
#include "input/keys.h"
#include "lifecycle/lifecycle_state.h"
#include "pcbfiles/pcb_state.h"
#include "pcbfiles/record_reader.h"
#include "runtime/errors.h"
#include "runtime/util.h"

namespace bc {

namespace {

constexpr std::uint16_t NO_SECURITY_LIST = 701;
constexpr int PASSWORD_MAX = 20;

// A path in the one spelling that both sides are compared in: upper case,
// backslashes, the drive kept, no empty or "." components, ".." taking the
// component before it away (above a root it is dropped; at the start of a
// relative path it stays), no trailing backslash.
Str255 canonical_path(std::string_view path) {
    Str255 p(path);
    upcase_text(p);
    std::string_view v = p.view();
    Str255 out;
    if (v.size() >= 2 && v[1] == ':') {
        out = v.substr(0, 2);
        v.remove_prefix(2);
    }
    bool rooted = !v.empty() && (v[0] == '\\' || v[0] == '/');
    std::vector<std::string_view> parts;
    while (!v.empty()) {
        std::size_t end = v.find_first_of("\\/");
        std::string_view part = v.substr(0, end);
        v.remove_prefix(end == std::string_view::npos ? v.size() : end + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    if (rooted) out += "\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += "\\";
        out += parts[i];
    }
    if (out.back() == '\\') out.truncate(out.size() - 1);
    return out;
}

}  // namespace

bool file_security_check(std::string_view name_in, std::string_view list_in) {
    Str50 list_file(list_in);
    Str128 message = "Insufficient Download Security for";
    // The list is upper-cased as it is read and DOS names know no letter
    // case; the name is matched without its directory, also when the path
    // is relative, and directories are compared in one spelling, so that no
    // spelling of a path slips past an entry.
    Text<128> name(canonical_path(name_in));
    Str50 file_dir = dir_of(name);
    std::size_t sep = name.view().find_last_of("\\:");
    Str255 file_name(sep == std::string_view::npos ? name.view() : name.sub(sep + 1));

    open_record_file(list_file);
    if (!lifecycle_state().open_ok) cant_open_exit(NO_SECURITY_LIST);

    while (!record_eof()) {
        Str255 dir = read_dir_field();
        Str255 pattern = read_dir_field();
        std::int16_t level = read_int_field();
        Str255 password = read_dir_field();
        if (password == "FREE" || password == "NOTIME") password.clear();
        if (!dir.empty() && canonical_path(dir) != file_dir) continue;
        Str255 shown = pattern.empty() || pattern == "*.*" ? file_name : pattern;
        if (wildcard_match(pattern, file_name)) {
            bool result = check_file_password(shown, level, password, message);
            close_record_file();
            return result;
        }
    }
    close_record_file();
    return true;
}

bool check_file_password(std::string_view shown_name, std::int16_t level, std::string_view password_in,
                         std::string_view message_in) {
    Str128 message(message_in);
    if (pcbfiles_state().security_level < level) {
        display_state().p3 = shown_name;
        log_message(message + " ($3$)", true);
        pause_if_needed();
        return false;
    }
    Str255 password(password_in);
    if (password.empty()) return true;

    display_state().p3 = shown_name;
    display("$YELLOW$Enter password for ($3$) access: ");
    Str255 typed;
    input_line(typed, PASSWORD_MAX, false, false);
    newline();
    if (typed.empty() || input_state().forced_logoff) return false;

    upcase_text(typed);
    upcase_text(password);
    bool passed = typed == password;
    if (!passed) {
        // The typed text itself is never shown or logged: only its length.
        display_state().p3 = std::string(typed.size(), '*');
        display_state().p4 = shown_name;
        log_message("Incorrect password ($3$) for ($4$)", true);
        pause_if_needed();
    }
    return passed;
}

}  // namespace bc
