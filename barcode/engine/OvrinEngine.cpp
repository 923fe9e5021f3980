/*
 * Forwards calls to one owned decoding core and answers with fixed codes when that core could not
 * be allocated.
 */
#include "barcode/engine/OvrinEngine.h"

#include <new>
#include <utility>

#include "barcode/engine/OvrinDecode.h"

// Nothrow new yields null when memory for the core runs out, so each method tests decode_ before
// using it.
OvrinEngine::OvrinEngine(support::Clock& clock) : decode_(new (std::nothrow) OvrinDecode(clock)) {}

OvrinEngine::~OvrinEngine() {
    if (decode_ && decode_->initialised()) decode_->Release();
}

// Without a core (its allocation failed) every call answers as an
// uninitialised core would.
int OvrinEngine::Init(OVRIN_MODE mode) { return decode_ ? decode_->Init(std::move(mode)) : -1; }

int OvrinEngine::SetReaders(std::vector<int> classes) {
    return decode_ ? decode_->SetReaders(std::move(classes)) : 255;
}

// A 0 here does not prove that a scan ran; without a core, Init and GetResults return -1.
int OvrinEngine::ScanImage(const unsigned char* grey, int width, int height) {
    return decode_ ? decode_->ScanImage(grey, width, height) : 0;
}

int OvrinEngine::GetResults(std::vector<OVRIN_RESULT>& results) { return decode_ ? decode_->GetResults(results) : -1; }

int OvrinEngine::Release() { return decode_ ? decode_->Release() : 0; }
