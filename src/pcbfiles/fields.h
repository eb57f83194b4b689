// Named fields of the PCBOARD.SYS image and the user record, read and
// written in place in DoorState (little-endian numbers, blank-padded texts).
#pragma once

#include <cstdint>
#include <string_view>

#include "pcbfiles/pcb_state.h"
#include "runtime/text.h"

namespace bc {

struct Field {
    std::uint16_t offset;
    std::uint16_t width;
};

// PCBOARD.SYS
constexpr Field SYS_DISPLAY{0, 2};
constexpr Field SYS_PRINTER{2, 2};
constexpr Field SYS_PAGE_BELL{4, 2};
constexpr Field SYS_CALLER_ALARM{6, 2};
constexpr Field SYS_SYSOP_NEXT{8, 1};
constexpr Field SYS_ERROR_CORRECTED{9, 2};
constexpr Field SYS_GRAPHICS{11, 1};
constexpr Field SYS_PORT_SPEED{13, 5};
constexpr Field SYS_CONNECT_SPEED{18, 5};
constexpr Field SYS_USER_NUMBER{23, 2};
constexpr Field SYS_FIRST_NAME{25, 15};
constexpr Field SYS_LOGON_MINUTE{52, 2};
constexpr Field SYS_PRIOR_MINUTES{54, 2};
constexpr Field SYS_LOGON_TIME{56, 5};
constexpr Field SYS_TIME_ALLOWED{61, 2};
constexpr Field SYS_KBYTE_LIMIT{63, 2};
constexpr Field SYS_CONFERENCE{65, 1};
constexpr Field SYS_CONF_ADD_MINUTES{76, 2};
constexpr Field SYS_CREDIT_MINUTES{78, 2};
constexpr Field SYS_LANGUAGE{80, 4};
constexpr Field SYS_FULL_NAME{84, 25};
constexpr Field SYS_MINUTES_LEFT{109, 2};
constexpr Field SYS_CONFERENCE_WORD{142, 2};

// The user record
constexpr Field USR_CITY{25, 24};
constexpr Field USR_PASSWORD{49, 12};
constexpr Field USR_DATA_PHONE{61, 13};
constexpr Field USR_HOME_PHONE{74, 13};
constexpr Field USR_LAST_DATE_ON{87, 6};
constexpr Field USR_LAST_TIME_ON{93, 5};
constexpr Field USR_EXPERT{98, 1};
constexpr Field USR_SCAN_DATE{101, 6};
constexpr Field USR_SECURITY{107, 1};
constexpr Field USR_TIMES_ON{108, 2};
constexpr Field USR_PAGE_LENGTH{110, 1};
constexpr Field USR_UPLOADS{111, 2};
constexpr Field USR_DOWNLOADS{113, 2};
constexpr Field USR_TODAY_BYTES{115, 8};
constexpr Field USR_COMMENT_1{123, 30};
constexpr Field USR_COMMENT_2{153, 30};
constexpr Field USR_MINUTES_TODAY{183, 2};
constexpr Field USR_EXPIRY_DATE{185, 6};
constexpr Field USR_EXPIRED_SECURITY{191, 1};
constexpr Field USR_LAST_CONFERENCE{192, 1};
constexpr Field USR_DOWNLOAD_BYTES{208, 8};
constexpr Field USR_UPLOAD_BYTES{216, 8};
constexpr Field USR_CONFERENCE_SHOWN{393, 1};
constexpr Field USR_FILE_NUMBER{394, 1};
constexpr Field USR_EXTRA_KBYTES{396, 2};
constexpr Field USR_LAST_CONFERENCE_WORD{398, 2};

inline std::uint8_t* field_ptr(std::uint8_t* image, Field f) { return image + f.offset; }

inline std::uint16_t get_word(const std::uint8_t* image, Field f) {
    return static_cast<std::uint16_t>(image[f.offset] | (image[f.offset + 1] << 8));
}
inline void put_word(std::uint8_t* image, Field f, std::uint16_t v) {
    image[f.offset] = static_cast<std::uint8_t>(v & 0xFF);
    image[f.offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
// The field's bytes as a text (all of them, padding included).
inline Str255 get_text(const std::uint8_t* image, Field f) {
    return Str255(std::string_view(reinterpret_cast<const char*>(image + f.offset), f.width));
}
// Stores a text blank-padded (or cut) to the field's width.
inline void put_text(std::uint8_t* image, Field f, std::string_view text) {
    for (std::uint16_t i = 0; i < f.width; ++i)
        image[f.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// PCBOARD.SYS image shortcuts.
inline std::uint8_t* sys_image() { return pcbfiles_state().sys_image; }
inline std::uint16_t sys_word(Field f) { return get_word(sys_image(), f); }
inline std::int16_t sys_int(Field f) { return static_cast<std::int16_t>(get_word(sys_image(), f)); }
inline void set_sys_word(Field f, std::uint16_t v) { put_word(sys_image(), f, v); }
inline void set_sys_int(Field f, std::int16_t v) { put_word(sys_image(), f, static_cast<std::uint16_t>(v)); }
inline Str255 sys_text(Field f) { return get_text(sys_image(), f); }
inline void set_sys_text(Field f, std::string_view t) { put_text(sys_image(), f, t); }
inline char sys_char(Field f) { return static_cast<char>(sys_image()[f.offset]); }
// A "-1" / " 0" flag is on when its first character is "-".
inline bool sys_flag_on(Field f) { return sys_image()[f.offset] == '-'; }

// User record shortcuts.
inline std::uint8_t* user_record() { return pcbfiles_state().user_record; }
inline std::uint16_t usr_word(Field f) { return get_word(user_record(), f); }
inline void set_usr_word(Field f, std::uint16_t v) { put_word(user_record(), f, v); }
inline std::uint8_t usr_byte(Field f) { return user_record()[f.offset]; }
inline void set_usr_byte(Field f, std::uint8_t v) { user_record()[f.offset] = v; }
inline Str255 usr_text(Field f) { return get_text(user_record(), f); }
inline void set_usr_text(Field f, std::string_view t) { put_text(user_record(), f, t); }
inline const std::uint8_t* usr_bytes(Field f) { return user_record() + f.offset; }

}  // namespace bc
