#include "ui/toolkit/manager/AxTreeHooks.h"

namespace UiLib {

namespace {

// Set once by the tree before the first window; the toolkit is single-threaded.
IAxTree* g_installed = nullptr;

}  // namespace

void IAxTree::Install(IAxTree* tree) { g_installed = tree; }

IAxTree* IAxTree::Installed() { return g_installed; }

}  // namespace UiLib
