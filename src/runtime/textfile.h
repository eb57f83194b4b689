// Buffered text files over the DOS file access: every text file of the door.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

namespace bc {

enum TextMode : std::uint16_t { TF_CLOSED = 0, TF_INPUT = 1, TF_OUTPUT = 2, TF_APPEND = 3 };

struct TextFile;
using TextOp = int (*)(TextFile&);

struct TextFile {
    std::int16_t handle = -1;
    std::uint16_t mode = TF_CLOSED;
    std::uint16_t buf_size = 128;
    std::uint16_t buf_pos = 0;
    std::uint16_t buf_end = 0;
    unsigned char* buf_ptr = nullptr;
    TextOp open_op = nullptr;
    TextOp inout_op = nullptr;
    TextOp flush_op = nullptr;
    TextOp close_op = nullptr;
    char name[80] = {0};
    // A write was lost: it came up short, or the append could not find the
    // file's end (nothing more is written then).
    bool write_failed = false;
    unsigned char buffer[128] = {0};
};

// The driver.
void assign_text(TextFile& f, std::string_view name);
int text_open(TextFile& f);
int text_read(TextFile& f);
int text_write(TextFile& f);
int text_flush(TextFile& f);
int text_close(TextFile& f);

// The text-file layer above it. Open operations return the I/O result
// (0 on success).
int tf_reset(TextFile& f);    // open for reading
int tf_rewrite(TextFile& f);  // create
int tf_append(TextFile& f);   // append at the end-of-file mark
void tf_write(TextFile& f, std::string_view text);
void tf_write_line(TextFile& f, std::string_view text);  // text, CR, LF
// Ordinary line read: up to CR LF (or LF), Ctrl-Z or the end; the line is
// cut to the text's capacity, the rest of it skipped.
void tf_read_ln(TextFile& f, Str255& line);
bool tf_eof(TextFile& f);     // no character left (Ctrl-Z counts as the end)
int tf_close(TextFile& f);
bool tf_is_open(const TextFile& f);

// The fast line reader (capacity 1..255).
void read_line(TextFile& f, Str255& text, std::uint16_t capacity);

void truncate_file(std::string_view name);

}  // namespace bc
