/*
 * Keeps a process-wide registry of character sets, keyed both by ECI number and by name.
 * Constructing an entry is what registers it, so buildTable only creates objects and keeps no
 * pointers to them. The two static maps share ownership of each entry through Ref. Lookups find
 * nothing until buildTable has run.
 */
#include "barcode/core/common/CharacterSetECI.h"

namespace bcode {
namespace common {

CharacterSetECI::CharacterSetECI(const std::vector<int>& values, const std::vector<std::string>& names)
    : values(values), names(names) {
    // Holds a reference while the maps are filled. When it goes, the count equals the number of
    // map slots pointing here, so an entry needs at least one value or name to outlive its
    // constructor.
    Ref<CharacterSetECI> self(this);
    for (int value : values) {
        VALUE_TO_ECI[value] = self;
    }
    for (const std::string& name : names) {
        NAME_TO_ECI[name] = self;
    }
}

bool CharacterSetECI::buildTable() {
    // The registry keeps every entry alive; the objects are not used here.
    new CharacterSetECI({0, 2}, {"Cp437"});
    // Both numbers lead to one object, so looking up 1 or 3 reports the same primary name,
    // ISO8859_1.
    new CharacterSetECI({1, 3}, {"ISO8859_1", "ISO-8859-1"});
    new CharacterSetECI({4}, {"ISO8859_2", "ISO-8859-2"});
    new CharacterSetECI({5}, {"ISO8859_3", "ISO-8859-3"});
    new CharacterSetECI({6}, {"ISO8859_4", "ISO-8859-4"});
    new CharacterSetECI({7}, {"ISO8859_5", "ISO-8859-5"});
    new CharacterSetECI({8}, {"ISO8859_6", "ISO-8859-6"});
    new CharacterSetECI({9}, {"ISO8859_7", "ISO-8859-7"});
    new CharacterSetECI({10}, {"ISO8859_8", "ISO-8859-8"});
    new CharacterSetECI({11}, {"ISO8859_9", "ISO-8859-9"});
    new CharacterSetECI({12}, {"ISO8859_10", "ISO-8859-10"});
    new CharacterSetECI({13}, {"ISO8859_11", "ISO-8859-11"});
    new CharacterSetECI({15}, {"ISO8859_13", "ISO-8859-13"});
    new CharacterSetECI({16}, {"ISO8859_14", "ISO-8859-14"});
    new CharacterSetECI({17}, {"ISO8859_15", "ISO-8859-15"});
    new CharacterSetECI({18}, {"ISO8859_16", "ISO-8859-16"});
    new CharacterSetECI({20}, {"SJIS", "Shift_JIS"});
    new CharacterSetECI({21}, {"Cp1250", "windows-1250"});
    new CharacterSetECI({22}, {"Cp1251", "windows-1251"});
    new CharacterSetECI({23}, {"Cp1252", "windows-1252"});
    new CharacterSetECI({24}, {"Cp1256", "windows-1256"});
    new CharacterSetECI({25}, {"UnicodeBigUnmarked", "UTF-16BE", "UnicodeBig"});
    new CharacterSetECI({26}, {"UTF8", "UTF-8"});
    new CharacterSetECI({27, 170}, {"ASCII", "US-ASCII"});
    new CharacterSetECI({28}, {"Big5"});
    new CharacterSetECI({29}, {"GB18030", "GB2312", "EUC_CN", "GBK"});
    new CharacterSetECI({30}, {"EUC_KR", "EUC-KR"});
    return true;
}

// The returned pointer is borrowed from the registry. Using find instead of operator[] keeps a
// miss, such as 14, from inserting an empty entry.
CharacterSetECI* CharacterSetECI::findByValue(int value) {
    if (value < 0 || value >= 900) {
        return nullptr;
    }
    auto it = VALUE_TO_ECI.find(value);
    return it == VALUE_TO_ECI.end() ? nullptr : it->second.get();
}

}  // namespace common
}  // namespace bcode
