#pragma once

#include <map>
#include <string>
#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace common {

// One character set that symbols may switch to with an Extended Channel
// Interpretation designator: its ECI assignment numbers and its names, the
// first name being the one reported.
class CharacterSetECI : public Counted {
public:
    // Registers the new entry under each of its values and names; a later
    // registration replaces an earlier one under the same key.
    CharacterSetECI(const std::vector<int>& values, const std::vector<std::string>& names);

    const std::string& primaryName() const { return names.front(); }
    const std::vector<int>& getValues() const { return values; }
    const std::vector<std::string>& getNames() const { return names; }

    // Creates the table's entries; run once by a start-up initialiser.
    static bool buildTable();
    // The entry registered under value, or null (negative values, values
    // above 899 and unassigned numbers).
    static CharacterSetECI* findByValue(int value);

    static std::map<int, Ref<CharacterSetECI>> VALUE_TO_ECI;
    static std::map<std::string, Ref<CharacterSetECI>> NAME_TO_ECI;

private:
    std::vector<int> values;
    std::vector<std::string> names;
};

}  // namespace common
}  // namespace bcode
