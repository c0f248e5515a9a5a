// Plain files of fixed-length records addressed by record number: a table of at most 16 open
// files with their record lengths, a fatal stop ("ABORT (n)") for every misuse, and two
// dialogs for a file in use elsewhere or not accessible.
#pragma once
#include <cstdint>

namespace dz {

inline constexpr int RECFILE_SLOTS = 16;

// Opens `path` (matched without regard to letter case) in mode 1 or 3 (existing file, read and
// write) or 2 (created when missing, never truncated); any other mode is reported on stderr,
// waits for a key and opens as mode 2. Returns the file handle and stores it in *handle
// (when handle is not null); a negative value is the system's failure, nothing reported.
// A 17th simultaneously open file stops the program with "ABORT (1)".
int16_t recfile_open(const char* path, int16_t mode, int16_t record_length, int16_t* handle);
// The same for reading only: a file this user may not write (an installed one), never
// written through the handle. Results as recfile_open.
int16_t recfile_open_read(const char* path, int16_t record_length, int16_t* handle);

// One record at byte record_number x record_length; returns record_length (every other
// outcome stops the program through fatal).
int16_t recfile_read(int16_t handle, int16_t record_number, void* buffer);
int16_t recfile_write(int16_t handle, int16_t record_number, const void* buffer);

// Closes the handle and frees its slot when it is in the table; any other handle is left alone.
void recfile_close(int16_t handle);
// Closes every file in the table (nothing before the first open).
void recfile_close_all();
// recfile_close_all, and the table as before the first open. A fresh start, as at program
// start, for a process that runs many (tests).
void recfile_reset();

// Fatal-error boxes for `path`; each waits for Enter and returns (the caller decides what follows).
void recfile_in_use_dialog(const char* path);
void recfile_access_dialog(const char* path);

}  // namespace dz
