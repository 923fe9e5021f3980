// A library the module tests load from disk.
extern "C" int vantelModuleProbeAnswer() { return 42; }
