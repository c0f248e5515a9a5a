// Arbitrary field texts and type strings through field_validate, on a field-sized buffer:
// what it stores back stays within the buffer and stays terminated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/entry/field_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t type_len = data[0] % 8;
    if (type_len > size - 1) type_len = size - 1;
    std::string type(reinterpret_cast<const char*>(data + 1), type_len);
    type = type.c_str();
    std::string text(reinterpret_cast<const char*>(data + 1 + type_len), size - 1 - type_len);
    text = text.c_str();
    if (text.size() > dz::EDIT_MAX) text.resize(dz::EDIT_MAX);
    // Exactly the field editor's room: the text, its terminator, and never less than 2.
    const size_t room = std::max<size_t>(text.size() + 1, 2);
    char* buffer = new char[room];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    dz::field_validate(buffer, type.c_str());
    if (std::memchr(buffer, '\0', room) == nullptr) std::abort();
    delete[] buffer;
    return 0;
}
