// pcbsys: shows PCBOARD.SYS and users-file records field by field, and
// builds them from a readable description of key=value lines.
//
//   pcbsys show-sys FILE               PCBOARD.SYS (144 bytes, or the older 128)
//   pcbsys show-users FILE [N]         record N (from 1), or every record
//   pcbsys make-sys DESCRIPTION OUT    PCBOARD.SYS from a description
//   pcbsys make-users DESCRIPTION OUT  a users file; "[record]" starts each record
//   pcbsys set-sys FILE key=value ...  changes fields of an existing PCBOARD.SYS
//   pcbsys set-user FILE N key=value ...  changes fields of record N
//   pcbsys show-dat FILE               the named lines of PCBOARD.DAT
//   pcbsys set-dat FILE key=value ...  changes named lines of PCBOARD.DAT
//
// The output of show-* is a description: fed to make-* it gives the same
// bytes back. Texts are written without their blank padding (quoted when
// they begin with a blank), flags as -1 or 0, numbers in decimal, the
// MBF byte counts as numbers; bytes the door does not interpret appear as
// raw.OFFSET=hex (or rawtext.OFFSET=text) when they are not blanks.
// A description starts from blank texts, zero numbers and dates 000000.
// PCBOARD.DAT's lines are shown and set as they stand in the file (flags
// -1 or 0, the event time HH:MM); the other lines stay as they are.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pcbfiles/dat_lines.h"
#include "pcbfiles/fields.h"
#include "runtime/util.h"

namespace {

using bc::Field;

enum class Type { Text, Flag, Word, Int, Byte, Mbf };

struct Named {
    const char* name;
    Field field;
    Type type;
};

constexpr std::size_t SYS_SIZE = 144;
constexpr std::size_t SYS_OLD_SIZE = 128;
constexpr std::size_t USER_SIZE = 400;

const Named SYS_FIELDS[] = {
    {"sys_display", bc::SYS_DISPLAY, Type::Flag},
    {"sys_printer", bc::SYS_PRINTER, Type::Flag},
    {"sys_page_bell", bc::SYS_PAGE_BELL, Type::Flag},
    {"sys_caller_alarm", bc::SYS_CALLER_ALARM, Type::Flag},
    {"sys_sysop_next", bc::SYS_SYSOP_NEXT, Type::Text},
    {"sys_error_corrected", bc::SYS_ERROR_CORRECTED, Type::Flag},
    {"sys_graphics", bc::SYS_GRAPHICS, Type::Text},
    {"sys_port_speed", bc::SYS_PORT_SPEED, Type::Text},
    {"sys_connect_speed", bc::SYS_CONNECT_SPEED, Type::Text},
    {"sys_user_number", bc::SYS_USER_NUMBER, Type::Word},
    {"sys_first_name", bc::SYS_FIRST_NAME, Type::Text},
    {"sys_logon_minute", bc::SYS_LOGON_MINUTE, Type::Int},
    {"sys_prior_minutes", bc::SYS_PRIOR_MINUTES, Type::Int},
    {"sys_logon_time", bc::SYS_LOGON_TIME, Type::Text},
    {"sys_time_allowed", bc::SYS_TIME_ALLOWED, Type::Int},
    {"sys_kbyte_limit", bc::SYS_KBYTE_LIMIT, Type::Word},
    {"sys_conference", bc::SYS_CONFERENCE, Type::Byte},
    {"sys_conf_add_minutes", bc::SYS_CONF_ADD_MINUTES, Type::Int},
    {"sys_credit_minutes", bc::SYS_CREDIT_MINUTES, Type::Int},
    {"sys_language", bc::SYS_LANGUAGE, Type::Text},
    {"sys_full_name", bc::SYS_FULL_NAME, Type::Text},
    {"sys_minutes_left", bc::SYS_MINUTES_LEFT, Type::Int},
    {"sys_conference_word", bc::SYS_CONFERENCE_WORD, Type::Word},
};

const Named USER_FIELDS[] = {
    {"usr_city", bc::USR_CITY, Type::Text},
    {"usr_password", bc::USR_PASSWORD, Type::Text},
    {"usr_data_phone", bc::USR_DATA_PHONE, Type::Text},
    {"usr_home_phone", bc::USR_HOME_PHONE, Type::Text},
    {"usr_last_date_on", bc::USR_LAST_DATE_ON, Type::Text},
    {"usr_last_time_on", bc::USR_LAST_TIME_ON, Type::Text},
    {"usr_expert", bc::USR_EXPERT, Type::Text},
    {"usr_scan_date", bc::USR_SCAN_DATE, Type::Text},
    {"usr_security", bc::USR_SECURITY, Type::Byte},
    {"usr_times_on", bc::USR_TIMES_ON, Type::Word},
    {"usr_page_length", bc::USR_PAGE_LENGTH, Type::Byte},
    {"usr_uploads", bc::USR_UPLOADS, Type::Word},
    {"usr_downloads", bc::USR_DOWNLOADS, Type::Word},
    {"usr_today_bytes", bc::USR_TODAY_BYTES, Type::Mbf},
    {"usr_comment_1", bc::USR_COMMENT_1, Type::Text},
    {"usr_comment_2", bc::USR_COMMENT_2, Type::Text},
    {"usr_minutes_today", bc::USR_MINUTES_TODAY, Type::Int},
    {"usr_expiry_date", bc::USR_EXPIRY_DATE, Type::Text},
    {"usr_expired_security", bc::USR_EXPIRED_SECURITY, Type::Byte},
    {"usr_last_conference", bc::USR_LAST_CONFERENCE, Type::Byte},
    {"usr_download_bytes", bc::USR_DOWNLOAD_BYTES, Type::Mbf},
    {"usr_upload_bytes", bc::USR_UPLOAD_BYTES, Type::Mbf},
    {"usr_conference_shown", bc::USR_CONFERENCE_SHOWN, Type::Byte},
    {"usr_file_number", bc::USR_FILE_NUMBER, Type::Byte},
    {"usr_extra_kbytes", bc::USR_EXTRA_KBYTES, Type::Word},
    {"usr_last_conference_word", bc::USR_LAST_CONFERENCE_WORD, Type::Word},
};

template <std::size_t N>
struct Layout {
    const Named (&fields)[N];
    std::size_t size;
};

const Layout<sizeof SYS_FIELDS / sizeof SYS_FIELDS[0]> SYS{SYS_FIELDS, SYS_SIZE};
const Layout<sizeof USER_FIELDS / sizeof USER_FIELDS[0]> USERS{USER_FIELDS, USER_SIZE};

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "pcbsys: " << why << "\n";
    std::exit(2);
}

// Reads a whole file, or ends with why it cannot be read.
Bytes read_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail("cannot read " + path + ": it is a folder");
    errno = 0;
    std::ifstream f(path, std::ios::binary);
    if (!f) fail("cannot read " + path + ": " + std::strerror(errno ? errno : EACCES));
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// PCBOARD.SYS is 128 bytes (the older layout) or 144.
Bytes read_sys(const std::string& path) {
    Bytes b = read_file(path);
    if (b.size() != SYS_SIZE && b.size() != SYS_OLD_SIZE)
        fail(path + " is " + std::to_string(b.size()) + " bytes: not a PCBOARD.SYS (" + std::to_string(SYS_OLD_SIZE) +
             " or " + std::to_string(SYS_SIZE) + " bytes)");
    return b;
}

// A users file is a whole number of 400-byte records.
Bytes read_users(const std::string& path) {
    Bytes b = read_file(path);
    if (b.empty() || b.size() % USER_SIZE != 0)
        fail(path + " is " + std::to_string(b.size()) + " bytes: not a users file (a whole number of " +
             std::to_string(USER_SIZE) + "-byte records)");
    return b;
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) fail("cannot write " + path);
}

std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

std::string text_value(const std::uint8_t* p, std::size_t n) {
    std::string t(reinterpret_cast<const char*>(p), n);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty() && t.front() == ' ') return "\"" + t + "\"";
    return t;
}

bool printable(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < 32 || p[i] > 126) return false;
    return true;
}

std::string number_text(double v) {
    char b[64];
    if (std::floor(v) == v && std::fabs(v) < 1e15)
        std::snprintf(b, sizeof b, "%.0f", v);
    else
        std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

std::string show_value(const std::uint8_t* rec, const Named& n) {
    const std::uint8_t* p = rec + n.field.offset;
    switch (n.type) {
    case Type::Text: return text_value(p, n.field.width);
    case Type::Flag:
        if (p[0] == '-' && p[1] == '1') return "-1";
        if (p[0] == ' ' && p[1] == '0') return "0";
        return "\"" + std::string(reinterpret_cast<const char*>(p), 2) + "\"";
    case Type::Word: return std::to_string(bc::get_word(rec, n.field));
    case Type::Int: return std::to_string(static_cast<std::int16_t>(bc::get_word(rec, n.field)));
    case Type::Byte: return std::to_string(p[0]);
    case Type::Mbf: return number_text(bc::mbf_double_to_real(p));
    }
    return {};
}

template <std::size_t N>
void show(const Layout<N>& layout, const std::uint8_t* rec, std::size_t len, std::ostream& out) {
    std::vector<bool> named(layout.size, false);
    for (const Named& n : layout.fields) {
        if (n.field.offset + n.field.width > len) continue;
        for (std::size_t i = 0; i < n.field.width; ++i) named[n.field.offset + i] = true;
        out << n.name << "=" << show_value(rec, n) << "\n";
    }
    // The bytes nothing names, in runs, when they are not blanks.
    for (std::size_t i = 0; i < len;) {
        if (named[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < len && !named[j]) ++j;
        bool blank = true;
        for (std::size_t k = i; k < j; ++k) blank = blank && rec[k] == ' ';
        if (!blank) {
            if (printable(rec + i, j - i))
                out << "rawtext." << i << "=\"" << std::string(reinterpret_cast<const char*>(rec + i), j - i) << "\"\n";
            else
                out << "raw." << i << "=" << hex(rec + i, j - i) << "\n";
        }
        i = j;
    }
}

std::string unquote(std::string v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

long parse_number(const std::string& v, const std::string& key) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != 0) fail("not a number for " + key + ": " + v);
    return n;
}

template <std::size_t N>
void apply(const Layout<N>& layout, std::uint8_t* rec, const std::string& key, const std::string& raw_value) {
    std::string value = raw_value;
    if (key.rfind("raw.", 0) == 0 || key.rfind("rawtext.", 0) == 0) {
        bool text = key[3] == 't';
        std::size_t off = static_cast<std::size_t>(parse_number(key.substr(text ? 8 : 4), key));
        Bytes b;
        if (text) {
            std::string t = unquote(value);
            b.assign(t.begin(), t.end());
        } else {
            if (value.size() % 2) fail("odd hex for " + key);
            for (std::size_t i = 0; i < value.size(); i += 2)
                b.push_back(static_cast<std::uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16)));
        }
        if (off + b.size() > layout.size) fail(key + " runs past the end of the record");
        std::memcpy(rec + off, b.data(), b.size());
        return;
    }
    for (const Named& n : layout.fields) {
        if (key != n.name) continue;
        std::uint8_t* p = rec + n.field.offset;
        switch (n.type) {
        case Type::Text: bc::put_text(rec, n.field, unquote(value)); break;
        case Type::Flag:
            if (value == "-1" || value == "on" || value == "yes")
                bc::put_text(rec, n.field, "-1");
            else if (value == "0" || value == "off" || value == "no")
                bc::put_text(rec, n.field, " 0");
            else
                bc::put_text(rec, n.field, unquote(value));
            break;
        case Type::Word:
        case Type::Int: {
            if (value.size() >= 2 && value.front() == '"') {  // the field as two characters
                bc::put_text(rec, n.field, unquote(value));
                break;
            }
            long v = parse_number(value, key);
            if (v < (n.type == Type::Int ? -32768 : 0) || v > (n.type == Type::Int ? 32767 : 65535))
                fail("out of range for " + key + ": " + value);
            bc::put_word(rec, n.field, static_cast<std::uint16_t>(v));
            break;
        }
        case Type::Byte: {
            long v = parse_number(value, key);
            if (v < 0 || v > 255) fail("out of range for " + key + ": " + value);
            p[0] = static_cast<std::uint8_t>(v);
            break;
        }
        case Type::Mbf: {
            char* end = nullptr;
            double d = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != 0) fail("not a number for " + key + ": " + value);
            bc::real_to_mbf_double(d, p);
            break;
        }
        }
        return;
    }
    fail("unknown field: " + key);
}

template <std::size_t N>
Bytes fresh_record(const Layout<N>& layout) {
    Bytes rec(layout.size, ' ');
    for (const Named& n : layout.fields) {
        if (n.type == Type::Word || n.type == Type::Int || n.type == Type::Byte || n.type == Type::Mbf)
            std::memset(rec.data() + n.field.offset, 0, n.field.width);
    }
    if (layout.size == USER_SIZE) {
        for (Field f : {bc::USR_LAST_DATE_ON, bc::USR_SCAN_DATE, bc::USR_EXPIRY_DATE}) bc::put_text(rec.data(), f, "000000");
    }
    return rec;
}

bool split_line(std::string line, std::string& key, std::string& value) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size() || line[i] == '#') return false;
    std::size_t eq = line.find('=', i);
    if (eq == std::string::npos) fail("no '=' in: " + line);
    key = line.substr(i, eq - i);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    value = line.substr(eq + 1);
    return true;
}

// Records of a description; `many` allows "[record]" separators.
template <std::size_t N>
std::vector<Bytes> parse(const Layout<N>& layout, std::istream& in, bool many) {
    std::vector<Bytes> records;
    std::string line;
    while (std::getline(in, line)) {
        std::string t = line;
        while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
        if (t == "[record]") {
            if (!many) fail("[record] in a PCBOARD.SYS description");
            records.push_back(fresh_record(layout));
            continue;
        }
        std::string key, value;
        if (!split_line(line, key, value)) continue;
        if (records.empty()) records.push_back(fresh_record(layout));
        apply(layout, records.back().data(), key, value);
    }
    if (records.empty()) records.push_back(fresh_record(layout));
    return records;
}

// PCBOARD.DAT as its lines, without their line ends; `crlf` tells whether
// they ended in CR LF (PCBoard's own) or LF alone.
std::vector<std::string> read_dat(const std::string& path, bool& crlf) {
    Bytes b = read_file(path);
    std::vector<std::string> lines;
    std::string line;
    crlf = true;
    for (std::size_t i = 0; i < b.size(); ++i) {
        char c = static_cast<char>(b[i]);
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        else
            crlf = false;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

const bc::DatLineName* dat_line(const std::string& key) {
    for (const bc::DatLineName& d : bc::DAT_LINE_NAMES)
        if (key == d.name) return &d;
    return nullptr;
}

void show_dat(const std::string& path) {
    bool crlf = true;
    std::vector<std::string> lines = read_dat(path, crlf);
    std::cout << "# " << path << ": " << lines.size() << " lines\n";
    for (const bc::DatLineName& d : bc::DAT_LINE_NAMES)
        if (static_cast<std::size_t>(d.line) <= lines.size())
            std::cout << d.name << "=" << lines[static_cast<std::size_t>(d.line - 1)] << "\n";
}

void set_dat(const std::string& path, int argc, char** argv, int first) {
    bool crlf = true;
    std::vector<std::string> lines = read_dat(path, crlf);
    for (int i = first; i < argc; ++i) {
        std::string key, value;
        if (!split_line(argv[i], key, value)) fail("not key=value: " + std::string(argv[i]));
        const bc::DatLineName* d = dat_line(key);
        if (!d) fail("unknown line: " + key);
        // A short file grows by empty lines up to the one set.
        if (lines.size() < static_cast<std::size_t>(d->line)) lines.resize(static_cast<std::size_t>(d->line));
        lines[static_cast<std::size_t>(d->line - 1)] = unquote(value);
    }
    Bytes out;
    for (const std::string& l : lines) {
        out.insert(out.end(), l.begin(), l.end());
        if (crlf) out.push_back('\r');
        out.push_back('\n');
    }
    write_file(path, out);
}

int usage() {
    std::cerr << "usage: pcbsys show-sys FILE\n"
                 "       pcbsys show-users FILE [N]\n"
                 "       pcbsys make-sys DESCRIPTION OUT\n"
                 "       pcbsys make-users DESCRIPTION OUT\n"
                 "       pcbsys set-sys FILE key=value ...\n"
                 "       pcbsys set-user FILE N key=value ...\n"
                 "       pcbsys show-dat FILE\n"
                 "       pcbsys set-dat FILE key=value ...\n"
                 "A DESCRIPTION of - is read from standard input.\n";
    return 2;
}

std::vector<Bytes> parse_description(const std::string& path, bool users) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path);
        if (!file) fail("cannot read " + path);
        in = &file;
    }
    return users ? parse(USERS, *in, true) : parse(SYS, *in, false);
}

template <std::size_t N>
void set_fields(const Layout<N>& layout, std::uint8_t* rec, int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        std::string key, value;
        if (!split_line(argv[i], key, value)) fail("not key=value: " + std::string(argv[i]));
        apply(layout, rec, key, value);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    Bytes data;
    if (cmd == "show-sys") {
        data = read_sys(argv[2]);
        std::size_t len = data.size() < SYS_SIZE ? data.size() : SYS_SIZE;
        std::cout << "# " << argv[2] << ": " << data.size() << " bytes\n";
        show(SYS, data.data(), len, std::cout);
        return 0;
    }
    if (cmd == "show-users") {
        data = read_users(argv[2]);
        std::size_t count = data.size() / USER_SIZE;
        std::size_t from = 1, to = count;
        if (argc > 3) from = to = static_cast<std::size_t>(parse_number(argv[3], "N"));
        if (from < 1 || to > count) fail("no record " + std::to_string(from) + " (the file holds " + std::to_string(count) + ")");
        for (std::size_t n = from; n <= to; ++n) {
            std::cout << "[record]\n# record " << n << "\n";
            show(USERS, data.data() + (n - 1) * USER_SIZE, USER_SIZE, std::cout);
        }
        return 0;
    }
    if (cmd == "make-sys" || cmd == "make-users") {
        if (argc < 4) return usage();
        bool users = cmd == "make-users";
        std::vector<Bytes> records = parse_description(argv[2], users);
        for (const Bytes& r : records) data.insert(data.end(), r.begin(), r.end());
        write_file(argv[3], data);
        return 0;
    }
    if (cmd == "set-sys") {
        data = read_sys(argv[2]);
        // A short file keeps its length: fields past its end are dropped.
        std::size_t length = data.size() < SYS_SIZE ? data.size() : SYS_SIZE;
        data.resize(SYS_SIZE, ' ');
        set_fields(SYS, data.data(), argc, argv, 3);
        data.resize(length);
        write_file(argv[2], data);
        return 0;
    }
    if (cmd == "show-dat") {
        show_dat(argv[2]);
        return 0;
    }
    if (cmd == "set-dat") {
        set_dat(argv[2], argc, argv, 3);
        return 0;
    }
    if (cmd == "set-user") {
        if (argc < 4) return usage();
        data = read_users(argv[2]);
        std::size_t n = static_cast<std::size_t>(parse_number(argv[3], "N"));
        if (n < 1 || n > data.size() / USER_SIZE) fail("no record " + std::string(argv[3]));
        set_fields(USERS, data.data() + (n - 1) * USER_SIZE, argc, argv, 4);
        write_file(argv[2], data);
        return 0;
    }
    return usage();
}
