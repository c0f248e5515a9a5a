#include "apps/file/csv.h"

namespace dz {

namespace {

bool needs_quotes(std::string_view f) { return f.find_first_of(",\"\r\n") != std::string_view::npos; }

}  // namespace

void csv_append_record(std::string& out, const std::vector<std::string_view>& fields, std::string_view line_end) {
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) out += ',';
        first = false;
        if (!needs_quotes(f)) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += line_end;
}

int csv_reader::raw() {
    if (raw_count_ > 0) return raw_back_[--raw_count_];
    const int c = std::getc(in_);
    if (c != EOF) ++bytes_;
    return c;
}

int csv_reader::get() {
    int c = raw();
    if (c == '\r') {
        const int d = raw();
        if (d == '\n') {
            c = '\n';
        } else {
            lone_cr_ = true;
            if (d != EOF) raw_back_[raw_count_++] = d;
        }
    }
    if (c == '\n') {
        ++line_;
        lf_seen_ = true;
    }
    return c;
}

bool csv_reader::skip_line(size_t limit) {
    for (size_t n = 0;; ++n) {
        const int c = get();
        if (c == '\n' || c == EOF) return true;
        if (n >= limit) return false;
    }
}

csv_result csv_reader::next(csv_record& record) {
    record.fields.clear();
    problem_ = "";
    if (!started_) {
        started_ = true;
        // A byte order mark, as spreadsheet programs write before UTF-8.
        const int a = raw();
        const int b = a == 0xEF ? raw() : EOF;
        const int c = b == 0xBB ? raw() : EOF;
        if (!(a == 0xEF && b == 0xBB && c == 0xBF)) {
            for (int x : {c, b, a})
                if (x != EOF) raw_back_[raw_count_++] = x;
        }
    }
    int c;
    do {
        c = get();
    } while (c == '\n');
    if (c == EOF) return std::ferror(in_) ? csv_result::read_error : csv_result::end;
    record.line = line_;

    size_t size = 0;
    bool too_long = false;
    std::string field;
    auto take = [&](int ch) {
        if (++size <= CSV_MAX_RECORD)
            field += static_cast<char>(ch);
        else
            too_long = true;
    };
    for (;;) {
        field.clear();
        const bool quoted = c == '"';
        if (quoted) {
            for (;;) {
                c = get();
                if (c == EOF) {
                    if (std::ferror(in_)) return csv_result::read_error;
                    problem_ = "quoted field not closed";
                    return csv_result::malformed;
                }
                if (c == '"') {
                    c = get();
                    if (c != '"') break;  // that was the closing quote
                }
                take(c);
                if (too_long && size > CSV_MAX_RECORD + CSV_MAX_SKIP) {
                    problem_ =
                        "a quoted field longer than 4096 bytes that does not end (no closing quote in 1 MiB)";
                    return csv_result::unending;
                }
            }
        }
        for (; c != ',' && c != '\n' && c != EOF; c = get()) {
            // Past the limit only a line's end is looked for, and not for ever.
            if (too_long && size > CSV_MAX_RECORD + CSV_MAX_SKIP) {
                problem_ = "a record longer than 4096 bytes that does not end (no line break in 1 MiB)";
                return csv_result::unending;
            }
            if (quoted || c == '"') {
                problem_ = quoted ? "text after a closing quote" : "quote inside an unquoted field";
                if (!skip_line(CSV_MAX_SKIP)) {
                    problem_ = "a record that does not end (no line break in 1 MiB)";
                    return csv_result::unending;
                }
                return csv_result::malformed;
            }
            take(c);
        }
        if (!too_long) record.fields.push_back(field);
        if (c == ',') {
            c = get();
            continue;
        }
        if (c == EOF && std::ferror(in_)) return csv_result::read_error;
        if (too_long) {
            problem_ = "record longer than 4096 bytes";
            return csv_result::malformed;
        }
        return csv_result::record;
    }
}

}  // namespace dz
