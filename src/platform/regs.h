// The register block of a software interrupt call, as the PC has it.
#pragma once

#include <cstdint>

namespace bc {

constexpr std::uint16_t CARRY_FLAG = 0x0001;
constexpr std::uint16_t ZERO_FLAG = 0x0040;

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

    static std::uint8_t lo(std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); }
    static std::uint8_t hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }
    static void set_lo(std::uint16_t& w, std::uint8_t v) { w = static_cast<std::uint16_t>((w & 0xFF00) | v); }
    static void set_hi(std::uint16_t& w, std::uint8_t v) { w = static_cast<std::uint16_t>((w & 0x00FF) | (v << 8)); }

    std::uint8_t al() const { return lo(ax); }
    std::uint8_t ah() const { return hi(ax); }
    std::uint8_t bl() const { return lo(bx); }
    std::uint8_t bh() const { return hi(bx); }
    std::uint8_t cl() const { return lo(cx); }
    std::uint8_t ch() const { return hi(cx); }
    std::uint8_t dl() const { return lo(dx); }
    std::uint8_t dh() const { return hi(dx); }
    void set_al(std::uint8_t v) { set_lo(ax, v); }
    void set_ah(std::uint8_t v) { set_hi(ax, v); }
    void set_bl(std::uint8_t v) { set_lo(bx, v); }
    void set_bh(std::uint8_t v) { set_hi(bx, v); }
    void set_cl(std::uint8_t v) { set_lo(cx, v); }
    void set_ch(std::uint8_t v) { set_hi(cx, v); }
    void set_dl(std::uint8_t v) { set_lo(dx, v); }
    void set_dh(std::uint8_t v) { set_hi(dx, v); }

    bool carry() const { return (flags & CARRY_FLAG) != 0; }
    bool zero() const { return (flags & ZERO_FLAG) != 0; }
    void set_carry(bool on) { flags = static_cast<std::uint16_t>(on ? (flags | CARRY_FLAG) : (flags & ~CARRY_FLAG)); }
    void set_zero(bool on) { flags = static_cast<std::uint16_t>(on ? (flags | ZERO_FLAG) : (flags & ~ZERO_FLAG)); }
};

}  // namespace bc
