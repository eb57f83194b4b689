// The drop files of today's BBS hosts (DOOR32.SYS, DOOR.SYS): read into one
// caller record, which the door turns into a PCBoard node of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bc {

enum class DropFormat { door32, doorsys };

// The fields of the caller's user record that a drop file may carry. What
// the host gives is written over the record on every call; what it leaves
// out the record keeps.
enum class Carried : std::uint16_t {
    city = 1 << 0,
    home_phone = 1 << 1,
    data_phone = 1 << 2,
    password = 1 << 3,
    security = 1 << 4,
    last_date_on = 1 << 5,
    page_length = 1 << 6,
    expert = 1 << 7,
    expiry_date = 1 << 8,
    uploads = 1 << 9,
    downloads = 1 << 10,
};

// What the host tells of the caller. Fields a format lacks keep these
// defaults (documented in the sysop's guide).
struct DropCaller {
    DropFormat format = DropFormat::door32;
    int comm_type = 2;          // DOOR32.SYS: 0 local, 1 serial, 2 telnet
    long handle = -1;           // DOOR32.SYS: the socket or comm handle
    int com_port = 1;           // DOOR.SYS: COMn (0 = local)
    long baud = 38400;
    std::string bbs_name = "BBS";
    std::string sysop_name = "Sysop";
    std::string real_name;
    std::string alias;
    std::string city;
    std::string home_phone;
    std::string data_phone;
    std::string password;
    int security = 10;
    int minutes_left = 60;
    bool ansi = true;
    int node = 1;
    int user_number = 0;  // the host's user number; 0 when not given
    int times_on = -1;    // -1: not given (the door counts calls itself)
    std::string last_date_on;  // YYMMDD, empty when not given
    int page_length = 23;
    bool expert = false;
    std::string expiry_date;  // YYMMDD, empty for none
    int uploads = 0;
    int downloads = 0;
    std::uint16_t carried = 0;  // Carried bits: the record fields the file gave

    bool carries(Carried f) const { return (carried & static_cast<std::uint16_t>(f)) != 0; }
    void carry(Carried f) { carried = static_cast<std::uint16_t>(carried | static_cast<std::uint16_t>(f)); }
};

// The format a drop file's name tells ("DOOR32.SYS", "DOOR.SYS", any case,
// any folder); false for another name.
bool drop_format_of_name(const std::string& path, DropFormat& format);

// Reads a drop file's lines (CR LF or LF) into a caller. False with a
// message naming the line when the content does not fit the format.
bool parse_drop_lines(DropFormat format, const std::vector<std::string>& lines, DropCaller& out,
                      std::string& error);

}  // namespace bc
