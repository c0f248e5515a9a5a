// The record manager's statuses: every engine gives the same status for the same
// condition, and the access layer maps some to its own result codes.
#pragma once
#include <cstdint>

namespace dz {

constexpr int16_t BS_OK = 0;
constexpr int16_t BS_BAD_OPERATION = 1;
constexpr int16_t BS_IO_ERROR = 2;
constexpr int16_t BS_NOT_OPEN = 3;
constexpr int16_t BS_KEY_NOT_FOUND = 4;
constexpr int16_t BS_DUPLICATE = 5;
constexpr int16_t BS_BAD_KEY_NUMBER = 6;  // key number outside the file's keys
constexpr int16_t BS_DIFFERENT_KEY = 7;
constexpr int16_t BS_NO_POSITION = 8;
constexpr int16_t BS_END_OF_FILE = 9;
constexpr int16_t BS_NOT_MODIFIABLE = 10;
constexpr int16_t BS_BAD_FILE_NAME = 11;
constexpr int16_t BS_FILE_NOT_FOUND = 12;
constexpr int16_t BS_NOT_STARTED = 20;
constexpr int16_t BS_KEY_BUFFER_SHORT = 21;
constexpr int16_t BS_BUFFER_SHORT = 22;
constexpr int16_t BS_PAGE_SIZE = 24;  // page size of a description
constexpr int16_t BS_KEY_COUNT = 26;  // key or segment count of a description
constexpr int16_t BS_BAD_KEY_POSITION = 27;
constexpr int16_t BS_BAD_RECORD_LENGTH = 28;
constexpr int16_t BS_BAD_KEY_LENGTH = 29;
constexpr int16_t BS_NOT_DATA_FILE = 30;
constexpr int16_t BS_ACCESS_DENIED = 46;      // a write to a file open for reading only
constexpr int16_t BS_TOO_MANY_SEGMENTS = 73;  // the access layer's, before create
constexpr int16_t BS_NO_PAGE_SIZE = 74;       // the access layer's, before create
constexpr int16_t BS_RECORD_IN_USE = 84;
constexpr int16_t BS_FILE_IN_USE = 85;

}  // namespace dz
