#pragma once

#include <array>
#include <string_view>

// A record's stored keys, each named once. A record lists its keys in one macro,
// `KEYS(X)` calling `X(key)` per key in the order its writers put them; from that list
// KESTROVE_RECORD_KEYS makes `<Record>Keys` with
//   - one `static constexpr char key[] = "key"` per key, for the object codecs (toJson,
//     fromJson, the direct writers);
//   - `Index::key`, the key's place in the list, and `names`, the keys in that order, for
//     the readers that find a record's fields by place.
// A key is its field's name (the stored form is the field names), so the text is made
// from the name itself and the two cannot differ.
#define KESTROVE_RECORD_KEY_TEXT(key) static constexpr char key[] = #key;
#define KESTROVE_RECORD_KEY_INDEX(key) key,
#define KESTROVE_RECORD_KEY_NAME(key) std::string_view(#key),
#define KESTROVE_RECORD_KEYS(Record, KEYS)                                                         \
    struct Record##Keys                                                                            \
    {                                                                                              \
        KEYS(KESTROVE_RECORD_KEY_TEXT)                                                             \
        struct Index                                                                               \
        {                                                                                          \
            enum : int { KEYS(KESTROVE_RECORD_KEY_INDEX) count };                                  \
        };                                                                                         \
        static constexpr std::array<std::string_view, Index::count> names { KEYS(                  \
            KESTROVE_RECORD_KEY_NAME) };                                                           \
    };
