// libRkMultiProcess.so is built with hidden visibility: what a host or a child
// program reaches by name is marked with this macro and listed in
// RkMultiProcess.map; everything else stays inside the library.
#pragma once

#define RK_MULTIPROCESS_EXPORT __attribute__((visibility("default")))
