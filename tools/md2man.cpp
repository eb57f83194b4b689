// md2man: turns the sysop's guide (the plain Markdown we write: headings,
// paragraphs, lists, code blocks, tables, inline code and emphasis) into a
// man page, so that the guide and bellcote(1) are one text.
// Usage: md2man NAME SECTION VERSION GUIDE.md PAGE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// Inline marks: `code` and **bold** in bold, *text* in italics, links as
// their text with the target after it.
std::string inline_marks(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto span = [&](const std::string& mark, const char* font) {
            if (s.compare(i, mark.size(), mark) != 0) return false;
            std::size_t end = s.find(mark, i + mark.size());
            if (end == std::string::npos) return false;
            out += std::string("\\f") + font + escape(s.substr(i + mark.size(), end - i - mark.size())) + "\\fR";
            i = end + mark.size();
            return true;
        };
        if (span("`", "B") || span("**", "B") || span("*", "I")) continue;
        if (s[i] == '[') {
            std::size_t close = s.find("](", i);
            std::size_t end = close == std::string::npos ? close : s.find(')', close);
            if (end != std::string::npos) {
                out += inline_marks(s.substr(i + 1, close - i - 1));
                std::string target = s.substr(close + 2, end - close - 2);
                if (target.rfind("http", 0) == 0) out += " (" + escape(target) + ")";
                i = end + 1;
                continue;
            }
        }
        out += escape(std::string(1, s[i]));
        ++i;
    }
    return out;
}

// A line of text must not start with a control character of roff.
std::string text_line(const std::string& s) {
    std::string t = inline_marks(s);
    if (!t.empty() && (t[0] == '.' || t[0] == '\'')) t = "\\&" + t;
    return t;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string r = trim(row);
    if (!r.empty() && r.front() == '|') r.erase(0, 1);
    if (!r.empty() && r.back() == '|') r.pop_back();
    std::string cur;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (r[i] == '\\' && i + 1 < r.size() && r[i + 1] == '|') {
            cur += '|';
            ++i;
        } else if (r[i] == '|') {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += r[i];
        }
    }
    out.push_back(trim(cur));
    return out;
}

bool is_separator(const std::string& row) { return row.find("---") != std::string::npos && trim(row)[0] == '|'; }

bool starts_item(const std::string& t) {
    if (t.rfind("- ", 0) == 0 || t.rfind("* ", 0) == 0) return true;
    std::size_t dot = t.find(". ");
    return dot != std::string::npos && dot > 0 && dot < 4 && t[0] >= '0' && t[0] <= '9';
}

bool continues(const std::string& l) {
    std::string t = trim(l);
    if (t.empty() || l.rfind("    ", 0) == 0 || l.rfind("```", 0) == 0) return false;
    return t[0] != '#' && t[0] != '|' && !starts_item(t);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: md2man NAME SECTION VERSION GUIDE.md PAGE\n");
        return 2;
    }
    std::string name = argv[1], section = argv[2], version = argv[3];
    std::ifstream in(argv[4], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "md2man: cannot read %s\n", argv[4]);
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    std::ostringstream page;
    std::ostream& out = page;
    out << ".TH " << upper(name) << " " << section << " \"\" \"" << name << " " << version << "\" \""
              << name << " sysop's guide\"\n";
    bool titled = false, in_code = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("```", 0) == 0) {
            out << (in_code ? ".fi\n.RE\n" : ".RS 4\n.nf\n");
            in_code = !in_code;
            continue;
        }
        if (in_code || l.rfind("    ", 0) == 0) {
            if (!in_code && (i == 0 || trim(lines[i - 1]).empty() || lines[i - 1].rfind("    ", 0) != 0))
                out << ".RS 4\n.nf\n";
            std::string code = in_code ? l : l.substr(4);
            std::string e = escape(code);
            if (!e.empty() && (e[0] == '.' || e[0] == '\'')) e = "\\&" + e;
            out << e << "\n";
            if (!in_code && (i + 1 == lines.size() || lines[i + 1].rfind("    ", 0) != 0)) out << ".fi\n.RE\n";
            continue;
        }
        if (l.rfind("# ", 0) == 0) {
            if (!titled) {
                out << ".SH NAME\n" << name << " \\- " << text_line(trim(l.substr(2))) << "\n";
                titled = true;
            } else {
                out << ".SH " << upper(text_line(trim(l.substr(2)))) << "\n";
            }
            continue;
        }
        if (l.rfind("## ", 0) == 0) {
            out << ".SH " << upper(text_line(trim(l.substr(3)))) << "\n";
            continue;
        }
        if (l.rfind("### ", 0) == 0) {
            out << ".SS " << text_line(trim(l.substr(4))) << "\n";
            continue;
        }
        // A fourth level has no macro of its own: a bold line opens it.
        if (l.rfind("#### ", 0) == 0) {
            out << ".PP\n.B " << text_line(trim(l.substr(5))) << "\n";
            continue;
        }
        if (trim(l).empty()) {
            out << ".PP\n";
            continue;
        }
        if (trim(l)[0] == '|') {
            // A header row and its separator are skipped: each row becomes a
            // tagged paragraph, the first cell as the tag.
            if (i + 1 < lines.size() && is_separator(lines[i + 1])) {
                ++i;
                continue;
            }
            std::vector<std::string> c = cells(l);
            out << ".TP\n" << text_line(c.empty() ? std::string() : c[0]) << "\n";
            std::string rest;
            for (std::size_t k = 1; k < c.size(); ++k) {
                if (c[k].empty()) continue;
                if (!rest.empty()) rest += "; ";
                rest += c[k];
            }
            out << text_line(rest) << "\n";
            continue;
        }
        // A paragraph or list item runs on over the lines that continue it.
        std::string t = trim(l);
        while (i + 1 < lines.size() && continues(lines[i + 1])) t += " " + trim(lines[++i]);
        if (t.rfind("- ", 0) == 0 || t.rfind("* ", 0) == 0) {
            out << ".IP \\(bu 2\n" << text_line(t.substr(2)) << "\n";
            continue;
        }
        if (t.size() > 2 && t[0] >= '0' && t[0] <= '9' && t.find(". ") != std::string::npos &&
            t.find(". ") < 4) {
            std::size_t dot = t.find(". ");
            out << ".IP " << t.substr(0, dot + 1) << " 4\n" << text_line(t.substr(dot + 2)) << "\n";
            continue;
        }
        out << text_line(t) << "\n";
    }
    if (in_code) out << ".fi\n.RE\n";
    std::ofstream file(argv[5], std::ios::binary);
    file << page.str();
    if (!file.flush()) {
        std::fprintf(stderr, "md2man: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
