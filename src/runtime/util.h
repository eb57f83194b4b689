// Clock, number, text and file-name helpers, heap texts and DOS memory
// blocks: the toolbox every subsystem uses. One include; the definitions
// live by concern in clock.cpp, numbers.cpp, names.cpp and heap.cpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace bc {

// ---- clock and calendar (from the DOS date and time services) -------------
Text<5> time_text();             // HH:MM
Text<8> date_text();             // MM-DD-YY
Text<6> date_yymmdd();           // YYMMDD
Text<8> yymmdd_to_mmddyy(std::string_view yymmdd);
Text<2> two_digits(std::int32_t n);
std::int32_t seconds_now();
std::int32_t msecs_now();
std::int16_t minutes_now();
std::int32_t day_number(std::int32_t day, std::int32_t month, std::int32_t year);
// Minutes on one scale for today's time and for a DOS file date and time.
std::int64_t calendar_minutes_now();
std::int64_t calendar_minutes(std::uint16_t dos_date, std::uint16_t dos_time);
void delay_ms(std::int32_t ms);

// Gives idle time away (multitasker, else the host).
void give_time_slice();

// ---- numbers to text ---------------------------------------------------------
Text<8> int_to_text(std::int16_t n);
Text<8> word_to_text(std::uint16_t n);
Text<8> long_to_text(std::int32_t n);
Text<20> real_to_text(double value, int width, int decimals);
Text<4> hex4(std::uint16_t n);
Text<128> insert_commas(std::string_view digits);
Text<8> size_k_text(const std::uint8_t mbf_double[8]);

// ---- text to numbers ---------------------------------------------------------
std::int32_t digits_value(std::string_view text);
std::int16_t int_value(std::string_view text);
std::uint16_t word_value(std::string_view text);

// ---- Microsoft Binary Format numbers ------------------------------------------
double mbf_single_to_real(const std::uint8_t b[4]);
std::int32_t mbf_single_to_long(const std::uint8_t b[4]);
Text<10> mbf_single_to_text(const std::uint8_t b[4]);
double mbf_double_to_real(const std::uint8_t b[8]);
std::int32_t mbf_double_to_long(const std::uint8_t b[8]);
// The reverse, for tools and tests that build user records.
void real_to_mbf_double(double value, std::uint8_t out[8]);
void real_to_mbf_single(double value, std::uint8_t out[4]);

// ---- texts -----------------------------------------------------------------------
template <std::size_t N>
void trim_right(Text<N>& t) {
    std::size_t n = t.size();
    while (n > 0 && t.byte(n - 1) <= 32) --n;
    t.truncate(n);
}
template <std::size_t N>
void trim_left(Text<N>& t) {
    std::size_t i = 0;
    while (i < t.size() && t.byte(i) <= 32) ++i;
    t.erase(0, i);
}
template <std::size_t N>
void upcase_text(Text<N>& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] >= 'a' && t[i] <= 'z') t.at(i) = static_cast<char>(t[i] - 32);
}
std::string_view trimmed_right(std::string_view s);
// 1-based position of ch, 0 when absent.
std::size_t char_pos(char ch, std::string_view text);
void replace_all(Str255& text, std::string_view find, std::string_view repl);
Text<80> pad_right(std::string_view text, int width);
inline bool bits_set(std::uint8_t a, std::uint8_t b) { return (a & b) != 0; }
bool env_is_on(std::string_view name);

// ---- file names (paths hold at most 50 characters) ---------------------------------
Str50 path_join(std::string_view dir, std::string_view name);
Str50 path_join3(std::string_view first, std::string_view second, std::string_view third);
Str50 dir_of(std::string_view path);
Str50 name_of(std::string_view path);
Str255 strip_dir(std::string_view path);
bool wildcard_match(std::string_view pattern, std::string_view name);

// ---- heap texts ---------------------------------------------------------------------
// A stored text lives in a heap block of exactly length + 1 bytes; the
// owner's pointer is null when nothing is stored.
using HeapText = unsigned char*;
void savestr(HeapText& p, std::string_view text);
void freestr(HeapText& p);
void savestr_append(HeapText& p, std::string_view text);
Str255 heap_text(const HeapText& p);  // the stored text, empty for null

// The program's heap, as the Pascal runtime kept it: blocks are taken and
// given back with their size (no header). A request that no free block can
// hold is the run-time fault 203 (heap overflow); giving back a block that
// is not in use is the fault 204 (bad pointer operation).
void* heap_alloc(std::uint16_t size);
void heap_free(void* p, std::uint16_t size);
std::uint32_t heap_max_avail();  // the largest free block, in bytes
std::uint32_t heap_mem_avail();  // all free bytes

// ---- DOS memory blocks ----------------------------------------------------------------
// A block is held as a far pointer with offset 0; null means no block.
struct DosBlock {
    std::uint16_t seg = 0;
    bool is_null() const { return seg == 0; }
    unsigned char* data() const;
};
void dos_getmem(DosBlock& p, std::uint32_t size);
void free_dos_block(DosBlock& p);
std::uint32_t largest_dos_block();

}  // namespace bc
