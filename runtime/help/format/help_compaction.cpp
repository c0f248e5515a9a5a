#include "runtime/help/format/help_compaction.h"

#include <string>

#include "runtime/help/format/help_format.h"
#include "runtime/platform/files.h"

namespace dz {
namespace {

std::string with_ext(const char* base, const char* ext) { return std::string(base) + ext; }

// The whole of a file, at most `limit` bytes; false when it cannot be read or is longer.
bool read_whole(const std::string& path, std::string& bytes, long limit) {
    platform::unique_fd fd(platform::file_open(path, platform::open_mode::read));
    if (!fd) return false;
    long long size = platform::file_size(fd.get());
    if (size < 0 || size > limit) return false;
    bytes.resize(static_cast<size_t>(size));
    return platform::file_read(fd.get(), bytes.data(), static_cast<long>(size)) == size;
}

// True when `index` holds exactly what a compaction writes for the text file at `text`: a
// header record of zeros, then entries whose blocks follow each other from offset 0 to the
// text file's very end. Nothing else (a stray file, a copy cut short, the index of some other
// text file) can pass for it.
bool is_compacted_index_of(const std::string& index, const std::string& text) {
    std::string bytes;
    constexpr long most = HELP_INDEX_RECORD * 32768L;
    if (!read_whole(index, bytes, most) || bytes.size() % HELP_INDEX_RECORD != 0 || bytes.empty()) return false;
    for (int i = 0; i < HELP_INDEX_RECORD; ++i)
        if (bytes[static_cast<size_t>(i)] != 0) return false;
    platform::unique_fd fd(platform::file_open(text, platform::open_mode::read));
    long long text_size = fd ? platform::file_size(fd.get()) : -1;
    if (text_size < 0) return false;
    long long next = 0;
    for (size_t at = HELP_INDEX_RECORD; at < bytes.size(); at += HELP_INDEX_RECORD) {
        const auto* rec = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const help_entry entry = help_read_entry_record(rec);
        const uint32_t offset = entry.offset;
        const auto length = static_cast<unsigned>(entry.length);
        if (offset != next || length == 0 || length > static_cast<unsigned>(HELP_BUFFER_SIZE)) return false;
        next += HELP_HEADER_SIZE + length;
    }
    return next == text_size;
}

}  // namespace

// Compaction writes ".ohf" and ".onf" in full and then renames ".ohf" over ".hlp" and ".onf"
// over ".ndx", in that order. So:
//  (C1) an ".onf" beside an ".ohf" is an unfinished copy; both go, the old pair stays;
//  (C2) an ".onf" alone is the finished index of the new ".hlp" only when it indexes that
//       file exactly, and then renaming it over ".ndx" completes the compaction;
//  (C3) any other ".onf" (a stray file, a stale copy) goes and never replaces the index.
void help_finish_interrupted_compaction(const char* base) {
    std::string onf = with_ext(base, ".onf"), ohf = with_ext(base, ".ohf");
    bool have_onf = platform::file_exists(onf), have_ohf = platform::file_exists(ohf);
    if (have_onf && !have_ohf && is_compacted_index_of(onf, with_ext(base, ".hlp")) &&
        platform::file_rename(onf, with_ext(base, ".ndx")) == 0)
        return;
    // ".onf" first: an ".ohf" left alone is harmless, an ".onf" left alone is not.
    if (have_onf) platform::file_delete(onf);
    if (have_ohf) platform::file_delete(ohf);
}

}  // namespace dz
