// Compares the code of every loaded object with its file and adds the bytes
// that differ (code patched in memory) to the extra-memory list, so that the
// report contains them. It decides nothing else.
#pragma once

#include <string_view>

namespace HnBugReport::detail {

// File names (base names, compared without ASCII case) the check leaves out.
void addIgnoredModule(std::u16string_view fileName);

// Crash path (after freezeExtraMemoryList): checks each loaded object's
// non-writable loadable segments. Uses buffers set aside at load time; a fault
// while reading one object abandons that object only.
void checkLoadedModules();

}  // namespace HnBugReport::detail
