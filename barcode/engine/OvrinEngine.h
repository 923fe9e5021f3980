#pragma once

#include <memory>
#include <vector>

#include "barcode/engine/OvrinMode.h"
#include "barcode/engine/OvrinResult.h"
#include "support/Clock.h"

class OvrinDecode;

// The one barcode-engine interface the image service uses: owns one engine
// core and forwards every call to it, adding no checks of its own.
class OvrinEngine {
public:
    explicit OvrinEngine(support::Clock& clock = support::steadyClock());
    // Releases the core when it was initialised, then destroys it.
    ~OvrinEngine();
    OvrinEngine(const OvrinEngine&) = delete;
    OvrinEngine& operator=(const OvrinEngine&) = delete;

    int Init(OVRIN_MODE mode);
    int SetReaders(std::vector<int> classes);
    int ScanImage(const unsigned char* grey, int width, int height);
    int GetResults(std::vector<OVRIN_RESULT>& results);
    int Release();

    // The core, for drivers and tests that read its state.
    OvrinDecode* core() const { return decode_.get(); }

private:
    std::unique_ptr<OvrinDecode> decode_;
};
