#include <cstdlib>

#include "apps/common/area_file/area_code.h"
#include "apps/inquiry/view.h"
#include "runtime/entry/text.h"
#include "runtime/base/mem_alloc.h"

namespace dz {

bool list_append(browse_list& list, const uint8_t* record) {
    auto* node = static_cast<browse_node*>(mem_alloc(sizeof(browse_node)));
    if (node == nullptr) return false;
    node->ac = ac_get(record);
    str_copy_n(node->state, reinterpret_cast<const char*>(record + STATE_POS), STATE_LEN);
    str_copy_n(node->majorcity, reinterpret_cast<const char*>(record + CITY_POS), CITY_LEN);
    if (list.current != nullptr) list.current->next = node;
    node->prev = list.current;
    node->next = nullptr;
    list.current = node;
    return true;
}

browse_node* list_find_digit(int16_t key, browse_node* node) {
    const char wanted = static_cast<char>(key & 0xFF);
    const auto matches = [wanted](const browse_node* n) {
        char first[2];
        long_to_text(first, n->ac, 1);
        return first[0] == wanted;
    };
    for (browse_node* n = node->next; n != nullptr; n = n->next)
        if (matches(n)) return n;
    for (browse_node* n = node->prev; n != nullptr; n = n->prev)
        if (matches(n)) return n;
    return node;
}

void list_free(browse_list& list) {
    browse_node* node = list.current;
    while (node != nullptr && node->prev != nullptr) node = node->prev;
    while (node != nullptr) {
        browse_node* next = node->next;
        std::free(node);
        node = next;
    }
    list.current = nullptr;
    list.top = nullptr;
    list.row = 0;
}

}  // namespace dz
