// A tiny program on the real terminal backend, for the tmux smoke test: a
// box in CP437 glyphs, coloured words, the screen rows, and every key it
// reads shown as its PC code; "q" ends it.
#include <unistd.h>

#include <cstdio>

#include "platform/host/host.h"
#include "platform/host/terminal.h"
#include "platform/platform.h"
#include "platform/video/video.h"

int main(int argc, char** argv) {
    using namespace bc;
    host_set_args(argc, argv);
    host_install_signal_exits();
    if (!terminal_open()) return 2;
    crt_set_text_attr(0x07);
    crt_clr_scr();
    crt_write("\xc9\xcd\xcd\xcd\xcd\xbb\r\n\xba BOX\xba\r\n\xc8\xcd\xcd\xcd\xcd\xbc\r\n");
    crt_set_text_attr(0x0C);
    crt_write("RED");
    crt_set_text_attr(0x1F);
    crt_write(" WHITE-ON-BLUE ");
    crt_set_text_attr(0x07);
    char line[64];
    std::snprintf(line, sizeof line, "\r\nROWS %d PID %d\r\n", video_rows(), static_cast<int>(::getpid()));
    crt_write(line);
    int count = 0;
    for (;;) {
        std::uint8_t k = crt_readkey();
        if (k == 'q') break;
        ++count;
        if (k == 0)
            std::snprintf(line, sizeof line, "KEY %d: 00 %02X", count, crt_readkey());
        else
            std::snprintf(line, sizeof line, "KEY %d: %02X   ", count, k);
        crt_goto_xy(1, 8);
        crt_write(line);
    }
    return 0;
}
