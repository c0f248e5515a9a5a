// Compiles help sources (help_source.h) into the bytes of a help pair.
#include "runtime/help/format/help_source.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "runtime/help/format/help_format.h"
#include "runtime/platform/programs.h"

namespace dz {
namespace {

struct topic_source {
    int number = 0;
    int line = 0;  // of its @topic line
    help_setup setup = HELP_SETUP_DEFAULT;
    std::vector<std::string> lines;
};

bool fail(help_source_error& error, int line, std::string message) {
    error.line = line;
    error.message = std::move(message);
    return false;
}

bool parse_int(std::string_view text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool parse_topic_line(std::string_view line, int line_no, int previous, topic_source& topic,
                      help_source_error& error) {
    std::vector<std::string> words = platform::split_words(std::string(line));
    if (words.size() < 2 || !parse_int(words[1], topic.number) || topic.number < 1 || topic.number > 32767)
        return fail(error, line_no, "@topic needs a topic number from 1 to 32767");
    if (topic.number <= previous)
        return fail(
            error, line_no,
            "topic " + std::to_string(topic.number) + " does not follow topic " + std::to_string(previous));
    topic.line = line_no;
    for (size_t i = 2; i < words.size(); ++i) {
        std::string_view word = words[i];
        size_t eq = word.find('=');
        const help_header_field* found = nullptr;
        for (const help_header_field& s : HELP_HEADER_FIELDS)
            if (eq != std::string_view::npos && word.substr(0, eq) == s.name) found = &s;
        if (!found) return fail(error, line_no, "unknown setting '" + std::string(word) + "'");
        int value = 0;
        if (!parse_int(word.substr(eq + 1), value) || value < found->lo || value > found->hi)
            return fail(error, line_no,
                        std::string(found->name) + " must be from " + std::to_string(found->lo) + " to " +
                            std::to_string(found->hi));
        topic.setup.*(found->field) = static_cast<int16_t>(value);
    }
    const help_setup& s = topic.setup;
    if (s.row + s.height > HELP_LAST_ROW + 1) return fail(error, line_no, "the window reaches below row 23");
    if (s.column + s.width > HELP_LAST_COLUMN + 1) return fail(error, line_no, "the window reaches past column 80");
    return true;
}

// Columns a line takes in the window, tabs expanded as the viewer does.
int shown_width(const std::string& line, int tab) {
    int used = 0;
    for (char c : line) used = c == '\t' ? (used / tab + 1) * tab : used + 1;
    return used;
}

bool check_text_line(const std::string& line, int line_no, const topic_source& topic, help_source_error& error) {
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 32 || u > 126))
            return fail(error, line_no, "only printable ASCII and tabs can be shown");
    }
    int room = topic.setup.width - 2;
    int width = shown_width(line, topic.setup.tab);
    if (width > room)
        return fail(error, line_no,
                    "line of " + std::to_string(width) + " columns in a window of " + std::to_string(room));
    return true;
}

void append_record(std::string& index, const help_index_record& rec) {
    index.append(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes);
}

void append_block(help_pair_bytes& pair, const help_setup& setup, const std::string& text) {
    append_record(pair.index,
                  help_entry_record({static_cast<uint32_t>(pair.text.size()), static_cast<int32_t>(text.size())}));
    char header[HELP_HEADER_SIZE];
    help_encode_header(setup, header);
    pair.text.append(header, sizeof header);
    pair.text += text;
}

}  // namespace

bool help_compile(std::string_view source, help_pair_bytes& pair, help_source_error& error) {
    std::vector<topic_source> topics;
    int line_no = 0;
    size_t pos = 0;
    while (pos < source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.starts_with("@#")) continue;
        if (line.starts_with("@topic") && (line.size() == 6 || line[6] == ' ' || line[6] == '\t')) {
            topic_source topic;
            if (!parse_topic_line(line, line_no, topics.empty() ? 0 : topics.back().number, topic, error))
                return false;
            topics.push_back(std::move(topic));
            continue;
        }
        if (line.starts_with("@@")) {
            line.remove_prefix(1);
        } else if (line.starts_with("@")) {
            return fail(error, line_no, "unknown directive (a text line starting with @ is written @@)");
        }
        if (topics.empty()) {
            if (blank(line)) continue;
            return fail(error, line_no, "text before the first @topic");
        }
        std::string text(line);
        if (!check_text_line(text, line_no, topics.back(), error)) return false;
        topics.back().lines.push_back(std::move(text));
    }

    pair = {};
    append_record(pair.index, help_index_header(0));
    int next = 1;
    for (topic_source& topic : topics) {
        while (!topic.lines.empty() && blank(topic.lines.back())) topic.lines.pop_back();
        for (; next < topic.number; ++next) append_block(pair, HELP_SETUP_DEFAULT, "\r\n\f");
        std::string text;
        for (const std::string& line : topic.lines) text += line + "\r\n";
        if (text.empty()) text = "\r\n";
        text += '\f';
        // The closing form feed takes a row of its own, after the last line's end.
        int rows = topic.setup.height - 2;
        if (static_cast<int>(topic.lines.size()) + 1 > rows)
            return fail(error, topic.line,
                        std::to_string(topic.lines.size()) + " lines in a window of " + std::to_string(rows) +
                            " rows (one is kept for the end)");
        if (static_cast<int32_t>(text.size()) - 1 > HELP_TEXT_MAX)
            return fail(error, topic.line, "text longer than " + std::to_string(HELP_TEXT_MAX) + " bytes");
        append_block(pair, topic.setup, text);
        ++next;
    }
    return true;
}

}  // namespace dz
