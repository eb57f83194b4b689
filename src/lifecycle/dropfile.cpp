#include "lifecycle/dropfile.h"

#include <cctype>

namespace bc {

namespace {

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The lines of one file, with the field numbers counted from 1 and the
// message of the first line that did not fit.
class Lines {
public:
    Lines(const std::vector<std::string>& lines, std::string& error) : lines_(lines), error_(error) {}

    bool has(int n) const { return n >= 1 && static_cast<std::size_t>(n) <= lines_.size(); }
    // A value stands on line n (an empty line gives none).
    bool given(int n) const { return !text(n).empty(); }
    std::string text(int n) const { return has(n) ? trim(lines_[n - 1]) : std::string(); }

    // A decimal number in [lo, hi]; a missing or empty line keeps the
    // default.
    bool number(int n, long lo, long hi, long& value, const char* what) {
        std::string t = text(n);
        if (t.empty()) return true;
        std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
        bool digits = i < t.size();
        long v = 0;
        for (; i < t.size() && digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) digits = false;
            else if (v < 100000000L) v = v * 10 + (t[i] - '0');
        }
        if (t[0] == '-') v = -v;
        if (!digits) return fail(n, "'" + t + "' is not a number (" + what + ")");
        if (v < lo || v > hi)
            return fail(n, "'" + t + "' is out of range for " + what + " (" + std::to_string(lo) + " to " +
                               std::to_string(hi) + ")");
        value = v;
        return true;
    }
    bool number(int n, long lo, long hi, int& value, const char* what) {
        long v = value;
        if (!number(n, lo, hi, v, what)) return false;
        value = static_cast<int>(v);
        return true;
    }

    // MM/DD/YY (or MM-DD-YY) as YYMMDD; an empty line or 00/00/00 gives
    // an empty date.
    bool date(int n, std::string& value, const char* what) {
        std::string t = text(n);
        if (t.empty()) return true;
        bool ok = t.size() == 8 && (t[2] == '/' || t[2] == '-') && t[5] == t[2];
        for (int k : {0, 1, 3, 4, 6, 7}) ok = ok && std::isdigit(static_cast<unsigned char>(t[k]));
        if (!ok) return fail(n, "'" + t + "' is not a date MM/DD/YY (" + what + ")");
        if (t == "00/00/00" || t == "00-00-00") return true;
        value = t.substr(6, 2) + t.substr(0, 2) + t.substr(3, 2);
        return true;
    }

    bool yes_no(int n, bool& value) {
        std::string t = upper(text(n));
        if (t.empty()) return true;
        value = t[0] == 'Y';
        return true;
    }

    bool fail(int n, const std::string& message) {
        error_ = "line " + std::to_string(n) + ": " + message;
        return false;
    }

private:
    const std::vector<std::string>& lines_;
    std::string& error_;
};

bool parse_door32(Lines& l, DropCaller& c) {
    if (!l.has(1) || l.text(1).empty()) return l.fail(1, "the comm type is missing");
    if (!l.number(1, 0, 2, c.comm_type, "the comm type")) return false;
    if (!l.number(2, -1, 2147483647L, c.handle, "the comm handle")) return false;
    if (!l.number(3, 0, 2147483647L, c.baud, "the baud rate")) return false;
    if (!l.text(4).empty()) c.bbs_name = l.text(4);
    if (!l.number(5, 0, 65535, c.user_number, "the user record")) return false;
    c.real_name = l.text(6);
    if (c.real_name.empty()) return l.fail(6, "the caller's name is missing");
    c.alias = l.text(7);
    if (!l.number(8, 0, 255, c.security, "the security level")) return false;
    if (l.given(8)) c.carry(Carried::security);
    if (!l.number(9, 0, 32767, c.minutes_left, "the minutes left")) return false;
    int emulation = 1;
    if (!l.number(10, 0, 5, emulation, "the emulation")) return false;
    c.ansi = emulation != 0;
    if (!l.number(11, 1, 255, c.node, "the node number")) return false;
    return true;
}

bool parse_doorsys(Lines& l, DropCaller& c) {
    std::string port = upper(l.text(1));
    if (port.size() < 4 || port.compare(0, 3, "COM") != 0 || !std::isdigit(static_cast<unsigned char>(port[3])) ||
        (port.size() > 4 && port.substr(4) != ":"))
        return l.fail(1, "'" + l.text(1) + "' is not a COM port (COM0: to COM8:)");
    c.com_port = port[3] - '0';
    if (c.com_port > 8) return l.fail(1, "'" + l.text(1) + "' is not a COM port (COM0: to COM8:)");
    c.comm_type = c.com_port == 0 ? 0 : 1;
    if (!l.number(2, 0, 2147483647L, c.baud, "the baud rate")) return false;
    if (!l.number(4, 1, 255, c.node, "the node number")) return false;
    c.real_name = l.text(10);
    if (c.real_name.empty()) return l.fail(10, "the caller's name is missing");
    // A text line that is there is the host's word, also when it is empty.
    struct TextField {
        int line;
        std::string& value;
        Carried field;
    };
    for (const TextField& t : {TextField{11, c.city, Carried::city}, TextField{12, c.home_phone, Carried::home_phone},
                               TextField{13, c.data_phone, Carried::data_phone},
                               TextField{14, c.password, Carried::password}}) {
        t.value = l.text(t.line);
        if (l.has(t.line)) c.carry(t.field);
    }
    if (!l.number(15, 0, 255, c.security, "the security level")) return false;
    if (l.given(15)) c.carry(Carried::security);
    if (!l.number(16, 0, 65535, c.times_on, "the times on")) return false;
    if (!l.date(17, c.last_date_on, "the last date on")) return false;
    if (!c.last_date_on.empty()) c.carry(Carried::last_date_on);
    if (!l.number(19, 0, 32767, c.minutes_left, "the minutes left")) return false;
    std::string graphics = upper(l.text(20));
    if (!graphics.empty()) {
        if (graphics != "GR" && graphics != "NG" && graphics != "7E")
            return l.fail(20, "'" + l.text(20) + "' is not a graphics mode (GR, NG or 7E)");
        c.ansi = graphics == "GR";
    }
    if (!l.number(21, 1, 255, c.page_length, "the page length")) return false;
    if (l.given(21)) c.carry(Carried::page_length);
    if (!l.yes_no(22, c.expert)) return false;
    if (l.given(22)) c.carry(Carried::expert);
    if (!l.date(25, c.expiry_date, "the expiry date")) return false;
    if (l.given(25)) c.carry(Carried::expiry_date);  // 00/00/00: none
    if (!l.number(26, 0, 65535, c.user_number, "the user record")) return false;
    if (!l.number(28, 0, 65535, c.uploads, "the uploads")) return false;
    if (l.given(28)) c.carry(Carried::uploads);
    if (!l.number(29, 0, 65535, c.downloads, "the downloads")) return false;
    if (l.given(29)) c.carry(Carried::downloads);
    if (!l.text(35).empty()) c.sysop_name = l.text(35);
    c.alias = l.text(36);
    return true;
}

}  // namespace

bool drop_format_of_name(const std::string& path, DropFormat& format) {
    std::size_t slash = path.find_last_of("/\\:");
    std::string base = upper(slash == std::string::npos ? path : path.substr(slash + 1));
    if (base == "DOOR32.SYS") {
        format = DropFormat::door32;
        return true;
    }
    if (base == "DOOR.SYS") {
        format = DropFormat::doorsys;
        return true;
    }
    return false;
}

bool parse_drop_lines(DropFormat format, const std::vector<std::string>& lines, DropCaller& out,
                      std::string& error) {
    DropCaller c;
    c.format = format;
    Lines l(lines, error);
    bool ok = format == DropFormat::door32 ? parse_door32(l, c) : parse_doorsys(l, c);
    if (ok) out = c;
    return ok;
}

}  // namespace bc
