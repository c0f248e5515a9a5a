// The shipped texts against the programs: each message a help text, manual page or the
// README quotes is one the program can show, found in the program itself (a message built
// from a format, "Can't execute %s", matches its filled-in form).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace dz::e2e {
namespace {

const std::string source_root = std::string(DZ_TEST_SOURCE_DIR) + "/..";

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The printable strings of a program file that hold a printf conversion, as patterns.
std::vector<std::regex> format_patterns(const std::string& image) {
    std::vector<std::regex> out;
    std::set<std::string> seen;
    size_t start = 0;
    for (size_t i = 0; i <= image.size(); ++i) {
        const bool printable = i < image.size() && image[i] >= 32 && image[i] < 127;
        if (printable) continue;
        std::string s = image.substr(start, i - start);
        start = i + 1;
        if (s.size() < 6 || s.find('%') == std::string::npos || !seen.insert(s).second) continue;
        std::string pattern;
        for (size_t k = 0; k < s.size(); ++k) {
            if (s[k] == '%' && k + 1 < s.size() && (s[k + 1] == 's' || s[k + 1] == 'd')) {
                pattern += s[++k] == 's' ? ".+" : "-?[0-9]+";
            } else {
                if (std::string("\\^$.|?*+()[]{}").find(s[k]) != std::string::npos) pattern += '\\';
                pattern += s[k];
            }
        }
        out.emplace_back(pattern);
    }
    return out;
}

// Messages put together from pieces at run time, with the pieces the program must hold.
const std::map<std::string, std::vector<std::string>> assembled = {
    {"Record in use by another user - waiting ...", {"Record in use by ", "another user", " - waiting ..."}},
    {"Record in use by ann - waiting ...", {"Record in use by ", " - waiting ..."}},
};

struct program_image {
    std::string bytes;
    std::vector<std::regex> formats;
    explicit program_image(const std::string& name)
        : bytes(read_whole(std::string(DZ_BIN_DIR) + "/" + name)), formats(format_patterns(bytes)) {}
    bool shows(const std::string& message) const {
        if (bytes.find(message) != std::string::npos) return true;
        for (const auto& f : formats)
            if (std::regex_match(message, f)) return true;
        if (auto it = assembled.find(message); it != assembled.end()) {
            for (const auto& piece : it->second)
                if (bytes.find(piece) == std::string::npos) return false;
            return true;
        }
        return false;
    }
};

enum class text_kind { help, manual, markdown };

// The double-quoted texts of a file. A text of one word is a value the user types ("SAN",
// "TX"), not a message; a manual page's request lines quote macro arguments. A help text is
// read line by line, as its window shows it; the README's paragraphs run on over lines.
std::vector<std::string> quoted_messages(const std::string& path, text_kind kind) {
    const bool manual = kind == text_kind::manual;
    std::vector<std::string> out;
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    if (kind == text_kind::markdown) {
        std::string all;
        for (const auto& l : lines) {
            const size_t text = l.find_first_not_of(' ');
            all += (all.empty() ? "" : " ") + (text == std::string::npos ? "" : l.substr(text));
        }
        lines = {all};
    }
    int number = 0;
    for (std::string line : lines) {
        ++number;
        if (line.empty() || line[0] == '@' || (manual && line[0] == '.')) continue;
        if (manual)
            for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
        size_t open = 0;
        while ((open = line.find('"', open)) != std::string::npos) {
            const size_t close = line.find('"', open + 1);
            EXPECT_NE(close, std::string::npos) << path << ":" << number << ": a quote left open: " << line;
            if (close == std::string::npos) break;
            std::string text = line.substr(open + 1, close - open - 1);
            if (text.find(' ') != std::string::npos) out.push_back(text);
            open = close + 1;
        }
    }
    return out;
}

TEST(ShippedTexts, EachQuotedMessageIsOneTheProgramCanShow) {
    const struct {
        std::string file;
        std::vector<std::string> programs;
    } texts[] = {
        {"help/dzmain.txt", {"dzmain"}},
        {"help/dzview.txt", {"dzview"}},
        {"help/dzedit.txt", {"dzedit"}},
        {"doc/man/dzmain.1", {"dzmain"}},
        {"doc/man/dzview.1", {"dzview"}},
        {"doc/man/dzedit.1", {"dzedit"}},
        {"doc/man/dzfile.1", {"dzfile"}},
        {"README.md", {"dzmain", "dzview", "dzedit", "dzfile"}},
    };
    std::map<std::string, program_image> images;
    int checked = 0;
    for (const auto& t : texts) {
        const text_kind kind = t.file.starts_with("doc/man/") ? text_kind::manual
                               : t.file.starts_with("help/")  ? text_kind::help
                                                              : text_kind::markdown;
        for (const std::string& message : quoted_messages(source_root + "/" + t.file, kind)) {
            bool shown = false;
            for (const std::string& p : t.programs) {
                auto it = images.try_emplace(p, p).first;
                shown = shown || it->second.shows(message);
            }
            EXPECT_TRUE(shown) << t.file << " quotes \"" << message << "\", which no program of it shows";
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

}  // namespace
}  // namespace dz::e2e
