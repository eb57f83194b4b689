// The node status file's layout, shared by the door and the sysop's tool:
// a header, two bitmaps of one bit per node and one 104-byte record per
// node, all numbers little-endian. Pure byte work; no file access here.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace bc {

constexpr std::uint16_t NODE_FILE_MARK = 145;
constexpr std::uint16_t NODE_RECORD_SIZE = 104;
constexpr std::uint16_t NODE_HEADER_SIZE = 6;

struct NodeStatusHeader {
    std::uint16_t mark = NODE_FILE_MARK;
    std::uint16_t count = 0;  // N, the number of records
    std::uint16_t record_size = NODE_RECORD_SIZE;
};

struct NodeStatusRecord {
    std::uint8_t letter = 0;  // 0: no status
    std::uint8_t spare = 0;
    std::uint16_t chat_request = 0;  // the node asking this one to chat; 0: none
    // The texts as given; the record holds at most the first 26, 25 and 49
    // bytes of each.
    Text<128> name;
    Text<128> city;
    Text<128> operation;
};

// Where the texts stand in a record, and their widths.
struct NodeTextField {
    std::uint16_t offset;
    std::uint16_t width;
};
constexpr NodeTextField NODE_NAME{4, 26}, NODE_CITY{30, 25}, NODE_OPERATION{55, 49};

// Bytes of each bitmap for N records.
inline std::uint16_t node_bitmap_size(std::uint16_t count) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(count) + 7) / 8);
}
// The in-use bitmap's byte and bit of node n (from 1).
inline std::int32_t node_in_use_offset(std::uint16_t count, std::uint16_t n) {
    return NODE_HEADER_SIZE + node_bitmap_size(count) + (n - 1) / 8;
}
inline std::uint8_t node_in_use_mask(std::uint16_t n) { return static_cast<std::uint8_t>(1u << ((n - 1) % 8)); }
inline std::int32_t node_record_offset(std::uint16_t count, std::uint16_t n) {
    return NODE_HEADER_SIZE + 2 * static_cast<std::int32_t>(node_bitmap_size(count)) +
           (static_cast<std::int32_t>(n) - 1) * NODE_RECORD_SIZE;
}
// The number of records a file built for node n holds: n raised to tens.
inline std::uint16_t node_count_for(std::uint16_t n) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(n) + 9) / 10 * 10);
}

void decode_node_header(const std::uint8_t bytes[NODE_HEADER_SIZE], NodeStatusHeader& h);
void encode_node_header(const NodeStatusHeader& h, std::uint8_t bytes[NODE_HEADER_SIZE]);
// Texts are read as all their bytes, trailing codes 0 to 32 removed, and
// stored zero-padded: the text without its trailing blanks, then cut to
// the field.
void decode_node_record(const std::uint8_t bytes[NODE_RECORD_SIZE], NodeStatusRecord& r);
void encode_node_record(const NodeStatusRecord& r, std::uint8_t bytes[NODE_RECORD_SIZE]);

// The listing's text for a status letter; empty for a letter not in the table.
std::string_view node_status_text(std::uint8_t letter);

}  // namespace bc
