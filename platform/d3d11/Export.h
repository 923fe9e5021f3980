// The Direct3D 11 stand-in is one shared library per process, so that the
// renderer library, the media core and the program that drives them share one
// machine (adapters, injected failures, device removal). Only what is marked
// here leaves it.
#pragma once

#define PLATFORM_D3D11_EXPORT __attribute__((visibility("default")))
