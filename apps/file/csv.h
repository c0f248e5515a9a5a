// Comma-separated values as RFC 4180 writes them: fields quoted when they hold a comma,
// a quote or a line break, quotes doubled inside, records ended by CR LF. The reader also
// takes LF alone (also inside quotes, where CR LF comes back as LF), a UTF-8 byte order
// mark at the start and skips empty lines; it names the line each record starts on, and
// a malformed record is reported and skipped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// Appends one record, each field quoted where it must be, and its line end (CR LF; a line
// feed alone for line tools that want one).
void csv_append_record(std::string& out, const std::vector<std::string_view>& fields,
                       std::string_view line_end = "\r\n");

// A longer record is refused whole (no field of ours needs a tenth of it): its fields' bytes
// are counted, not the commas, quotes and line end around them. The rest of its line is
// skipped, but no further than CSV_MAX_SKIP bytes: a record that runs on beyond that (a file
// with no line breaks, /dev/zero) ends the reading.
constexpr size_t CSV_MAX_RECORD = 4096;
constexpr size_t CSV_MAX_SKIP = 1 << 20;

struct csv_record {
    std::vector<std::string> fields;
    long line = 0;  // the line it starts on, counted from 1
};

// unending: a record that did not end within CSV_MAX_SKIP bytes; nothing more is read.
enum class csv_result { record, malformed, unending, end, read_error };

class csv_reader {
public:
    explicit csv_reader(std::FILE* in) : in_(in) {}

    // The next record; after malformed, problem() says what is wrong with the record at
    // record.line (the rest of that line is skipped; an unclosed quote runs to the end).
    csv_result next(csv_record& record);
    const char* problem() const { return problem_; }
    // Bytes taken from the stream so far.
    uint64_t bytes_read() const { return bytes_; }
    // True when the lines read so far end with CR alone (an old Mac text file): no LF yet,
    // and a CR that ended no line.
    bool cr_line_ends() const { return lone_cr_ && !lf_seen_; }

private:
    int raw();
    int get();                     // CR LF comes as LF; counts the lines
    bool skip_line(size_t limit);  // false when the line runs on past limit bytes

    std::FILE* in_;
    long line_ = 1;
    uint64_t bytes_ = 0;
    bool started_ = false;
    bool lone_cr_ = false, lf_seen_ = false;
    int raw_back_[3] = {};  // bytes put back, the next one last
    int raw_count_ = 0;
    const char* problem_ = "";
};

}  // namespace dz
