// A host line over descriptors: bytes read into a buffer of our own, output
// queued until the host takes it, telnet and UTF-8 as stages on the way.
// Every backend of lines.h is one of these; they differ in how the
// descriptors come about and what carrier, CTS and DTR mean for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/line.h"

namespace bc {

struct TelnetCodec;  // line_telnet.cpp

// UTF-8 received, CP437 delivered: a character split over two reads is
// kept until its last byte.
struct Utf8Decoder {
    std::uint8_t seq[4] = {};
    int len = 0;
    int want = 0;
};
// Appends the CP437 of what it can map; other characters are dropped.
void utf8_to_cp437(Utf8Decoder& d, const std::uint8_t* p, std::size_t n, std::string& out);
// Controls and ASCII as they are, the rest as the glyph's UTF-8.
void cp437_to_utf8(const std::uint8_t* p, std::size_t n, std::string& out);

struct StreamOptions {
    bool telnet = false;
    bool utf8 = false;
    bool socket = false;  // recv/send without touching the descriptor's flags
};

class StreamLine : public HostLine {
public:
    // Takes in_fd and out_fd (the same for a socket) and closes them at
    // the end unless keep_fds.
    StreamLine(int in_fd, int out_fd, StreamOptions opts, bool keep_fds = false);
    ~StreamLine() override;

    int read(std::uint8_t* buf, int n) override;
    int write(const std::uint8_t* buf, int n) override;
    bool carrier() override;
    void set_dtr(bool on) override;
    int input_fd() const override;
    int output_fd() const override;
    bool output_pending() const override { return out_pos_ < out_.size(); }
    void flush() override;
    void serve() override;

    // Output the backend holds before it stops taking more.
    static constexpr std::size_t OUT_LIMIT = 64 * 1024;
    // Received bytes the backend reads ahead of the port.
    static constexpr std::size_t IN_LIMIT = 4096;
    // Queued output past this goes to the host at once, not at the next wait:
    // large enough that a long screen costs the host one send (and one
    // wake-up of the caller's side) per 32 KB, not per few KB.
    static constexpr std::size_t FLUSH_AT = 32 * 1024;
    // A port polls its line far more often than bytes come and go: between
    // waits, the host is asked again for input, for a hang-up and to take
    // held output at most this often (microseconds of the host's clock).
    static constexpr std::int64_t INPUT_POLL_US = 100;
    static constexpr std::int64_t HANGUP_POLL_US = 5000;
    static constexpr std::int64_t OUTPUT_AGE_US = 500;

protected:
    // The call is over: nothing more is read or sent.
    void hang_up();
    bool up() const { return up_; }
    int in_fd_;
    int out_fd_;

private:
    friend struct TelnetCodec;
    void fill();
    void received(const std::uint8_t* p, std::size_t n);  // after telnet
    void queue_raw(const char* p, std::size_t n) { out_.append(p, n); }
    bool watch_hangup();
    void flush_if_due();

    StreamOptions opts_;
    bool keep_fds_;
    bool up_ = true;
    bool cr_ = false;  // the last data byte was CR: a NUL after it is dropped
    std::string in_;
    std::size_t in_pos_ = 0;
    std::string out_;
    std::size_t out_pos_ = 0;
    std::int64_t out_since_us_ = 0;    // when the oldest held output was queued
    std::int64_t input_empty_us_ = -INPUT_POLL_US;  // when the host last had nothing
    std::int64_t hangup_seen_us_ = -HANGUP_POLL_US;  // when the descriptors were last looked at
    std::string scratch_;
    Utf8Decoder utf8_;
    std::unique_ptr<TelnetCodec> telnet_;
};

}  // namespace bc
