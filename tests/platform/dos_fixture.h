// A fresh platform with a private temporary folder as the DOS current
// folder, and int 21h in small pieces.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/platform.h"
#include "support/bounded.h"
#include "support/fresh_platform.h"
#include "support/temp_dir.h"

namespace bct {

namespace fs = std::filesystem;

class DosFixture : public FreshPlatform {
protected:
    void SetUp() override {
        FreshPlatform::SetUp();
        tmp_.emplace("dos");
        dir_ = tmp_->path();
        bc::pf().dos.cwd = dir_.string();
    }
    void TearDown() override {
        FreshPlatform::TearDown();
        tmp_.reset();
    }

    fs::path path(const std::string& rel) const { return dir_ / rel; }
    void write_file(const std::string& rel, const std::string& content) const { tmp_->write(rel, content); }
    std::string read_file(const std::string& rel) const { return tmp_->read(rel); }
    void mkdir(const std::string& rel) const { fs::create_directories(path(rel)); }

    // ---- int 21h in small pieces: a result >= 0, or minus the DOS error ----
    static int result(const bc::Regs& r) { return r.carry() ? -static_cast<int>(r.ax) : r.ax; }
    // For the functions that return nothing but the carry.
    static int status(const bc::Regs& r) { return r.carry() ? -static_cast<int>(r.ax) : 0; }

    static int open(const std::string& name, std::uint8_t al) {
        bc::Regs r;
        r.ax = static_cast<std::uint16_t>(0x3D00 | al);
        bc::set_ds_dx(r, name.c_str());
        bc::msdos(r);
        return result(r);
    }
    static int create(const std::string& name) {
        bc::Regs r;
        r.ax = 0x3C00;
        bc::set_ds_dx(r, name.c_str());
        bc::msdos(r);
        return result(r);
    }
    static int close(int h) {
        bc::Regs r;
        r.ax = 0x3E00;
        r.bx = static_cast<std::uint16_t>(h);
        bc::msdos(r);
        return status(r);
    }
    static int read(int h, void* buf, std::uint16_t n) {
        bc::Regs r;
        r.ax = 0x3F00;
        r.bx = static_cast<std::uint16_t>(h);
        r.cx = n;
        bc::set_ds_dx(r, buf);
        bc::msdos(r);
        return result(r);
    }
    static std::string read_all(int h, std::uint16_t n = 4096) {
        std::string s(n, '\0');
        int got = read(h, s.data(), n);
        if (got < 0) return "<error " + std::to_string(-got) + ">";
        s.resize(static_cast<std::size_t>(got));
        return s;
    }
    // A file's content through a DOS open for reading, or "error N".
    static std::string content(const std::string& name) {
        int h = open(name, 0x40);
        if (h < 0) return "error " + std::to_string(-h);
        std::string s = read_all(h);
        close(h);
        return s;
    }
    static int write(int h, const std::string& data) {
        bc::Regs r;
        r.ax = 0x4000;
        r.bx = static_cast<std::uint16_t>(h);
        r.cx = static_cast<std::uint16_t>(data.size());
        bc::set_ds_dx(r, data.data());
        bc::msdos(r);
        return result(r);
    }
    // The new position, or minus the error.
    static std::int64_t seek(int h, std::int32_t off, std::uint8_t method) {
        bc::Regs r;
        r.ax = static_cast<std::uint16_t>(0x4200 | method);
        r.bx = static_cast<std::uint16_t>(h);
        auto u = static_cast<std::uint32_t>(off);
        r.cx = static_cast<std::uint16_t>(u >> 16);
        r.dx = static_cast<std::uint16_t>(u & 0xFFFF);
        bc::msdos(r);
        if (r.carry()) return -static_cast<int>(r.ax);
        return (static_cast<std::int64_t>(r.dx) << 16) | r.ax;
    }
    static int lock(int h, std::uint32_t off, std::uint32_t len, bool unlock = false) {
        bc::Regs r;
        r.ax = unlock ? 0x5C01 : 0x5C00;
        r.bx = static_cast<std::uint16_t>(h);
        r.cx = static_cast<std::uint16_t>(off >> 16);
        r.dx = static_cast<std::uint16_t>(off & 0xFFFF);
        r.si = static_cast<std::uint16_t>(len >> 16);
        r.di = static_cast<std::uint16_t>(len & 0xFFFF);
        bc::msdos(r);
        return status(r);
    }
    static int del(const std::string& name) {
        bc::Regs r;
        r.ax = 0x4100;
        bc::set_ds_dx(r, name.c_str());
        bc::msdos(r);
        return status(r);
    }
    static int chdir(const std::string& name) {
        bc::Regs r;
        r.ax = 0x3B00;
        bc::set_ds_dx(r, name.c_str());
        bc::msdos(r);
        return status(r);
    }
    static std::string getcwd(std::uint8_t drive = 0) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        bc::Regs r;
        r.ax = 0x4700;
        r.set_dl(drive);
        bc::FarPtr f = bc::far_ptr(buf);
        r.ds = f.seg;
        r.si = f.off;
        bc::msdos(r);
        if (r.carry()) return "<error>";
        return std::string(buf, strnlen(buf, 64));
    }
    static char drive() {
        bc::Regs r;
        r.ax = 0x1900;
        bc::msdos(r);
        return static_cast<char>('A' + r.al());
    }

    // Runs fn in a child process; the child reports through `to_parent`
    // and waits on `from_parent`. Returns the child's pid.
    struct Child {
        pid_t pid = -1;
        int to_parent = -1;    // parent reads
        int from_parent = -1;  // parent writes
        char wait_for() const {
            char c = 0;
            return bct::read_within(to_parent, &c, 1) == 1 ? c : '\0';
        }
        void tell(char c) const { (void)!::write(from_parent, &c, 1); }
        int finish() {
            ::close(from_parent);
            ::close(to_parent);
            int st = bct::wait_child(pid);
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
    };
    // In the child: say(c) reports, hear() blocks for the parent's word.
    struct ChildSide {
        int up, down;
        void say(char c) const { (void)!::write(up, &c, 1); }
        char hear() const {
            char c = 0;
            return ::read(down, &c, 1) == 1 ? c : '\0';
        }
    };
    template <class F>
    Child spawn(F fn) {
        int up[2], down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // A platform of its own; the parent's descriptors are let go
            // so that only the parent's handles hold the parent's locks.
            bc::pf().dos.files.close_all();
            auto* p = new bc::Platform();
            bc::platform_install(p);
            p->dos.cwd = dir_.string();
            int rc = fn(ChildSide{up[1], down[0]});
            ::_exit(rc);
        }
        ::close(up[1]);
        ::close(down[0]);
        return Child{pid, up[0], down[1]};
    }

    std::optional<TempDir> tmp_;
    fs::path dir_;
};

}  // namespace bct
