// Find first / find next over the host folders, and the DTA.
#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/host/seam.h"
#include "platform/platform.h"
#include "platform/platform_state.h"

namespace bc {

namespace {

constexpr std::size_t MAX_SEARCHES = 32;  // live searches kept; the oldest go first

void fail(Regs& r, std::uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

DosState& dst() { return pf().dos; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

FarPtr current_dta() {
    DosState& d = dst();
    if (!d.dta.is_null()) return d.dta;
    return far_ptr(d.default_dta);
}

// The 11-character name+extension form DOS matches in: each part padded
// with blanks, "*" filling the rest of its part with "?".
bool fcb_form(std::string_view name, char out[11], bool pattern) {
    std::memset(out, ' ', 11);
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (!pattern) {
        if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos)
            return false;
        for (char c : name) {
            auto u = static_cast<unsigned char>(c);
            if (u <= 32 || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
        }
    }
    auto fill = [&](std::string_view part, int at, int width) {
        for (int i = 0; i < width && i < static_cast<int>(part.size()); ++i) {
            if (part[i] == '*') {
                for (int k = i; k < width; ++k) out[at + k] = '?';
                return;
            }
            out[at + i] = upper(part[i]);
        }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return true;
}

bool fcb_match(const char pat[11], const char name[11]) {
    for (int i = 0; i < 11; ++i)
        if (pat[i] != '?' && pat[i] != name[i]) return false;
    return true;
}

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void fill_dta(unsigned char* dta, const DosFound& f) {
    dta[DTA_ATTR] = f.attr;
    put16(dta + DTA_TIME, f.time);
    put16(dta + DTA_DATE, f.date);
    put16(dta + DTA_SIZE, static_cast<std::uint16_t>(f.size & 0xFFFF));
    put16(dta + DTA_SIZE + 2, static_cast<std::uint16_t>(f.size >> 16));
    std::memset(dta + DTA_NAME, 0, 13);
    std::memcpy(dta + DTA_NAME, f.name.data(), std::min<std::size_t>(f.name.size(), 12));
}

void deliver(Regs& r, DosSearch& s) {
    auto* dta = static_cast<unsigned char*>(far_resolve(current_dta()));
    DosFound f = s.rest.front();
    s.rest.pop_front();
    if (dta) {
        // The reserved start of the DTA carries the search's number.
        dta[13] = static_cast<unsigned char>(s.id);
        dta[14] = static_cast<unsigned char>(s.id >> 8);
        dta[15] = static_cast<unsigned char>(s.id >> 16);
        dta[16] = static_cast<unsigned char>(s.id >> 24);
        fill_dta(dta, f);
    }
    r.ax = 0;
}

// The host file or folder as the search reports it; false when the
// attribute mask leaves it out or it is neither. `known`: its look-up's.
bool entry(const std::string& host, std::uint8_t mask, DosFound& f, const struct stat* known = nullptr) {
    struct stat st {};
    if (known) st = *known;
    else if (sys_stat(host.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (!(mask & DOSATTR_DIRECTORY)) return false;
        f.attr = DOSATTR_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        f.attr = static_cast<std::uint8_t>(DOSATTR_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : DOSATTR_READONLY));
    } else {
        return false;
    }
    dos_time_stamp(st.st_mtime, f.time, f.date);
    f.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
    return true;
}

// The first of what was found goes into the DTA; the rest waits for
// find-next under the search's number.
void deliver_found(Regs& r, DosSearch& search, std::vector<DosFound>& found) {
    std::sort(found.begin(), found.end(), [](const DosFound& a, const DosFound& b) { return a.name < b.name; });
    DosState& ds = dst();
    search.id = ds.next_search_id++;
    if (ds.next_search_id == 0) ds.next_search_id = 1;
    search.rest.assign(found.begin(), found.end());
    ds.searches.push_back(std::move(search));
    while (ds.searches.size() > MAX_SEARCHES) ds.searches.pop_front();
    deliver(r, ds.searches.back());
    if (ds.searches.back().rest.empty()) ds.searches.pop_back();
}

void find_first(Regs& r) {
    const char* s = static_cast<const char*>(far_resolve(FarPtr{r.ds, r.dx}));
    std::string filespec;
    if (s) {
        std::size_t n = 0;
        while (n < 128 && s[n]) ++n;
        filespec.assign(s, n);
    }
    std::uint8_t mask = r.cl();

    // Split into the folder and the name pattern.
    std::size_t cut = filespec.find_last_of("\\/:");
    std::string dir = cut == std::string::npos ? "" : filespec.substr(0, cut + 1);
    std::string pat = cut == std::string::npos ? filespec : filespec.substr(cut + 1);
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/') && dir.size() > 1 &&
        dir[dir.size() - 2] != ':')
        dir.pop_back();
    DosResolved folder = dos_resolve(dir.empty() ? "." : dir);
    if (folder.error || !folder.exists || !folder.is_dir) return fail(r, DOSERR_PATH_NOT_FOUND);
    bool wild = pat.find_first_of("*?") != std::string::npos;
    char pfcb[11];
    fcb_form(pat, pfcb, true);

    DosSearch search;
    std::vector<DosFound> found;
    // Only the volume label asked for: the host has none.
    if (pat.empty() || mask == DOSATTR_VOLUME) return fail(r, wild ? DOSERR_NO_MORE_FILES : DOSERR_FILE_NOT_FOUND);
    if (!wild) {
        // A plain name is found as an open finds it.
        DosResolved target = dos_resolve(filespec);
        DosFound f;
        if (target.error || !target.exists || !entry(target.host, mask, f, target.stat_known ? &target.st : nullptr)) return fail(r, DOSERR_FILE_NOT_FOUND);
        std::size_t slash = target.host.find_last_of('/');
        for (char c : target.host.substr(slash + 1)) f.name += upper(c);
        found.push_back(std::move(f));
        return deliver_found(r, search, found);
    }
    DIR* d = sys_opendir(folder.host.c_str());
    if (!d) return fail(r, DOSERR_PATH_NOT_FOUND);
    std::string base = folder.host == "/" ? "" : folder.host;
    while (struct dirent* e = sys_readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        char nfcb[11];
        if (!fcb_form(name, nfcb, false) || !fcb_match(pfcb, nfcb)) continue;
        DosFound f;
        if (!entry(base + "/" + name, mask, f)) continue;
        for (char c : name) f.name += upper(c);
        found.push_back(std::move(f));
    }
    sys_closedir(d);
    if (found.empty()) return fail(r, DOSERR_NO_MORE_FILES);
    deliver_found(r, search, found);
}

void find_next(Regs& r) {
    const auto* dta = static_cast<const unsigned char*>(far_resolve(current_dta()));
    if (!dta) return fail(r, DOSERR_NO_MORE_FILES);
    std::uint32_t id = dta[13] | (dta[14] << 8) | (dta[15] << 16) | (static_cast<std::uint32_t>(dta[16]) << 24);
    auto& list = dst().searches;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id != id) continue;
        deliver(r, *it);
        if (it->rest.empty()) list.erase(it);
        return;
    }
    fail(r, DOSERR_NO_MORE_FILES);
}

}  // namespace

void dos_find_service(Regs& r) {
    switch (r.ah()) {
    case 0x1A: dst().dta = FarPtr{r.ds, r.dx}; break;
    case 0x2F: {
        FarPtr p = current_dta();
        r.es = p.seg;
        r.bx = p.off;
        break;
    }
    case 0x4E: find_first(r); break;
    case 0x4F: find_next(r); break;
    default: fail(r, DOSERR_INVALID_FUNCTION); break;
    }
}

}  // namespace bc
