#include "runtime/platform/secrets.h"

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace dz::platform {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One keyword=value pair of a connection string, value unquoted.
struct pair {
    std::string keyword, value;
};

// libpq's keyword=value form: blanks around '=', a value quoted with '' (\ escapes a quote
// or a backslash) or ended by a blank (\ escaping the next character).
std::optional<std::vector<pair>> parse_keywords(const std::string& s) {
    std::vector<pair> out;
    size_t i = 0;
    for (;;) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i == s.size()) return out;
        pair p;
        while (i < s.size() && !is_blank(s[i]) && s[i] != '=') p.keyword += s[i++];
        while (i < s.size() && is_blank(s[i])) ++i;
        if (p.keyword.empty() || i == s.size() || s[i] != '=') return std::nullopt;
        ++i;
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i < s.size() && s[i] == '\'') {
            ++i;
            for (;;) {
                if (i == s.size()) return std::nullopt;
                if (s[i] == '\\' && i + 1 < s.size()) {
                    p.value += s[i + 1];
                    i += 2;
                } else if (s[i] == '\'') {
                    ++i;
                    break;
                } else {
                    p.value += s[i++];
                }
            }
        } else {
            while (i < s.size() && !is_blank(s[i])) {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                p.value += s[i++];
            }
        }
        out.push_back(std::move(p));
    }
}

// A value as the keyword form writes it: quoted when it must be.
std::string quoted_value(const std::string& v) {
    bool plain = !v.empty();
    for (char c : v)
        if (is_blank(c) || c == '\'' || c == '\\') plain = false;
    if (plain) return v;
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A postgresql:// URI cut into its parts, as written (percent-encoded).
struct uri {
    std::string scheme;    // "postgresql://"
    std::string user;      // before ':' or '@'
    std::string password;  // after ':' up to '@'
    bool has_password = false;
    std::string rest;                 // host list, port and path, up to '?'
    std::vector<std::string> params;  // the key=value pieces after '?'
};

std::optional<uri> parse_uri(const std::string& s) {
    uri u;
    for (const char* scheme : {"postgresql://", "postgres://"})
        if (s.compare(0, std::strlen(scheme), scheme) == 0) u.scheme = scheme;
    if (u.scheme.empty()) return std::nullopt;
    std::string body = s.substr(u.scheme.size());
    const size_t query = body.find('?');
    std::string params = query == std::string::npos ? "" : body.substr(query + 1);
    body = body.substr(0, query == std::string::npos ? body.size() : query);
    // The user part ends at an '@' before the path.
    const size_t path = body.find('/');
    const size_t at = body.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at != std::string::npos && (path == std::string::npos || at < path)) {
        const std::string userinfo = body.substr(0, at);
        const size_t colon = userinfo.find(':');
        u.user = userinfo.substr(0, colon);
        if (colon != std::string::npos) {
            u.has_password = true;
            u.password = userinfo.substr(colon + 1);
        }
        body = body.substr(at + 1);
    }
    u.rest = body;
    size_t start = 0;
    while (query != std::string::npos && start <= params.size()) {
        const size_t amp = params.find('&', start);
        const std::string piece = params.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!piece.empty()) {
            if (piece.find('=') == std::string::npos) return std::nullopt;
            u.params.push_back(piece);
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return u;
}

std::string param_keyword(const std::string& piece) { return percent_decoded(piece.substr(0, piece.find('='))); }
std::string param_value(const std::string& piece) { return percent_decoded(piece.substr(piece.find('=') + 1)); }

bool is_uri(const std::string& s) { return s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0; }

// The length of the well-formed UTF-8 sequence at s[i] (0 when it is not one), and its
// code point.
size_t utf8_at(std::string_view s, size_t i, unsigned& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

bool is_secret_keyword(std::string_view keyword) {
    std::string k;
    for (char c : keyword) k += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return k.find("password") != std::string::npos || k.find("secret") != std::string::npos;
}

bool conninfo_without_secrets(const std::string& conninfo, std::string& out) {
    out.clear();
    if (is_uri(conninfo)) {
        const auto u = parse_uri(conninfo);
        if (!u) return false;
        out = u->scheme;
        if (!u->user.empty()) out += u->user + "@";
        out += u->rest;
        char sep = '?';
        for (const auto& piece : u->params) {
            if (is_secret_keyword(param_keyword(piece))) continue;
            out += sep + piece;
            sep = '&';
        }
        return true;
    }
    const auto pairs = parse_keywords(conninfo);
    if (!pairs) return false;
    for (const auto& p : *pairs) {
        if (is_secret_keyword(p.keyword)) continue;
        if (!out.empty()) out += ' ';
        out += p.keyword + "=" + quoted_value(p.value);
    }
    return true;
}

std::vector<std::string> conninfo_secrets(const std::string& conninfo) {
    std::vector<std::string> out;
    auto keep = [&](const std::string& v) {
        if (!v.empty()) out.push_back(v);
    };
    if (is_uri(conninfo)) {
        if (const auto u = parse_uri(conninfo)) {
            if (u->has_password) {
                keep(percent_decoded(u->password));
                if (u->password != percent_decoded(u->password)) keep(u->password);
            }
            for (const auto& piece : u->params)
                if (is_secret_keyword(param_keyword(piece))) keep(param_value(piece));
        }
        return out;
    }
    if (const auto pairs = parse_keywords(conninfo))
        for (const auto& p : *pairs)
            if (is_secret_keyword(p.keyword)) keep(p.value);
    return out;
}

std::string escaped_text(std::string_view text) {
    std::string out;
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        unsigned cp = 0;
        const size_t n = b >= 0x80 ? utf8_at(text, i, cp) : 0;
        if (n == 0) {
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
            ++i;
        } else if (cp >= 0x80 && cp < 0xA0) {
            std::snprintf(buf, sizeof buf, "\\u%04X", cp);
            out += buf;
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string shown_conninfo(const std::string& conninfo) {
    std::string out;
    if (!conninfo_without_secrets(conninfo, out)) return "(DZ_SERVER)";
    return escaped_text(out);
}

std::string shown_message(const std::string& message, const std::string& conninfo) {
    std::string line;
    for (char c : message) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (const std::string& secret : conninfo_secrets(conninfo))
        for (size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 8))
            line.replace(at, secret.size(), "********");
    return escaped_text(line);
}

std::vector<std::string> environment_without_secrets(char** environment) {
    std::vector<std::string> out;
    for (char** e = environment; e && *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("PGPASSWORD=", 0) == 0) continue;
        if (entry.rfind("DZ_SERVER=", 0) == 0) {
            std::string kept;
            if (conninfo_without_secrets(entry.substr(10), kept)) out.push_back("DZ_SERVER=" + kept);
            continue;
        }
        out.push_back(entry);
    }
    return out;
}

bool environment_holds_secrets() {
    const char* password = std::getenv("PGPASSWORD");
    if (password && *password) return true;
    const char* server = std::getenv("DZ_SERVER");
    if (!server) return false;
    std::string kept;
    // One that cannot be read may hold anything.
    return !conninfo_without_secrets(server, kept) || !conninfo_secrets(server).empty();
}

void keep_out_of_dumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace dz::platform
