#include "barcode/engine/GlobalIniReader.h"

#include <INIReader.h>

const INIReader& GlobalIniReader() {
    // Made once under the thread-safe static initialisation, only read after.
    static const INIReader reader("./global.ini");
    return reader;
}
