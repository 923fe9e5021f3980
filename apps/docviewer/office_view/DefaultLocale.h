// The process's default locale id in POSIX form ("de_DE"), which the text
// library asks for by the exported name below. It comes from the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty, without encoding
// or modifier ("de_DE.UTF-8" gives "de_DE"). A value that names no language
// ("C", "POSIX", or not of the form ll or ll_CC) gives "en_US" and is not
// kept, so a later call looks again.
#pragma once

extern "C" __attribute__((visibility("default"))) const char* vantel_support_xp_uprv_getDefaultLocaleID();

namespace docviewer {

// Forgets the kept id (tests, and the text library's clean-up).
void ResetDefaultLocaleID();

}  // namespace docviewer
