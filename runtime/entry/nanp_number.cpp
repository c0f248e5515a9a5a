#include "runtime/entry/nanp_number.h"

#include <string>

namespace dz {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool nanp_area_code(std::string_view text, int16_t& area_code) {
    text = trimmed(text);
    if (text.empty()) return false;
    bool plus = false;
    if (text.front() == '+') {
        plus = true;
        text.remove_prefix(1);
    }
    // The digits in order; where the parentheses stood (they may enclose the area code only).
    std::string digits;
    size_t open_at = std::string::npos;  // digits before '('
    bool closed = false;
    for (const char c : text) {
        if (is_digit(c)) {
            if (digits.size() >= 11) return false;
            digits += c;
            continue;
        }
        if (is_separator(c)) continue;
        if (c == '(' && open_at == std::string::npos) {
            open_at = digits.size();
            continue;
        }
        if (c == ')' && open_at != std::string::npos && !closed) {
            closed = true;
            if (digits.size() - open_at != 3) return false;
            continue;
        }
        return false;
    }
    if (open_at != std::string::npos && !closed) return false;

    size_t from = 0;
    if (plus) {
        if (digits.empty() || digits[0] != '1') return false;  // +1 only: the plan's country code
        from = 1;
    } else if (digits.size() == 11) {
        if (digits[0] != '1') return false;
        from = 1;
    }
    if (open_at != std::string::npos && open_at != from) return false;  // "(555) 1234" and the like
    const std::string national = digits.substr(from);
    if (national.size() == 10) {
        if (national[0] < '2' || national[3] < '2') return false;
        area_code = static_cast<int16_t>(std::stoi(national.substr(0, 3)));
        return true;
    }
    // A bare area code, also after +1; a bracketed one must have its three digits.
    if (national.empty() || national.size() > 3) return false;
    if (!plus && digits.size() != national.size()) return false;
    area_code = static_cast<int16_t>(std::stoi(national));
    return true;
}

}  // namespace dz
