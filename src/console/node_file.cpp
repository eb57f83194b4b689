#include "console/node_file.h"

#include <cstring>

#include "runtime/util.h"

namespace bc {

namespace {

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void get_text(const std::uint8_t* record, NodeTextField f, Text<128>& t) {
    t = std::string_view(reinterpret_cast<const char*>(record + f.offset), f.width);
    trim_right(t);
}

// Only blanks go before the cut: a control code at the end is the text's.
void put_text(std::uint8_t* record, NodeTextField f, const Text<128>& t) {
    std::string_view v = t.view();
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    std::memset(record + f.offset, 0, f.width);
    std::memcpy(record + f.offset, v.data(), v.size() < f.width ? v.size() : f.width);
}

struct StatusName {
    char letter;
    const char* text;
};

const StatusName NODE_STATUS_NAMES[20] = {
    {' ', "No caller online"},     {'A', "Available for Chat"},   {'B', "Remote Drop to DOS"},
    {'C', "Chatting with Sysop"},  {'D', "Running a DOOR"},       {'E', "Entering a Message"},
    {'G', "Group Chat"},           {'L', "Auto Logoff Pending"},  {'M', "Broadcast Message"},
    {'N', "Chatting with Node#"},  {'O', "Logging Into System"},  {'P', "Paging the Sysop"},
    {'R', "Chat Request Sent"},    {'S', "Answering Script"},     {'T', "Transfering a File"},
    {'U', "Unavailable for Chat"}, {'W', "Waiting for Node#"},    {'X', "Drop to DOS Pending"},
    {'Y', "No caller this node"},  {'\0', "Node unavailable"},
};

}  // namespace

void decode_node_header(const std::uint8_t bytes[NODE_HEADER_SIZE], NodeStatusHeader& h) {
    h.mark = get16(bytes);
    h.count = get16(bytes + 2);
    h.record_size = get16(bytes + 4);
}

void encode_node_header(const NodeStatusHeader& h, std::uint8_t bytes[NODE_HEADER_SIZE]) {
    put16(bytes, h.mark);
    put16(bytes + 2, h.count);
    put16(bytes + 4, h.record_size);
}

void decode_node_record(const std::uint8_t bytes[NODE_RECORD_SIZE], NodeStatusRecord& r) {
    r.letter = bytes[0];
    r.spare = bytes[1];
    r.chat_request = get16(bytes + 2);
    get_text(bytes, NODE_NAME, r.name);
    get_text(bytes, NODE_CITY, r.city);
    get_text(bytes, NODE_OPERATION, r.operation);
}

void encode_node_record(const NodeStatusRecord& r, std::uint8_t bytes[NODE_RECORD_SIZE]) {
    bytes[0] = r.letter;
    bytes[1] = r.spare;
    put16(bytes + 2, r.chat_request);
    put_text(bytes, NODE_NAME, r.name);
    put_text(bytes, NODE_CITY, r.city);
    put_text(bytes, NODE_OPERATION, r.operation);
}

std::string_view node_status_text(std::uint8_t letter) {
    for (const StatusName& s : NODE_STATUS_NAMES)
        if (static_cast<std::uint8_t>(s.letter) == letter) return s.text;
    return {};
}

}  // namespace bc
