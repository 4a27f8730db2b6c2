// A library with one export, for the loader tests.
extern "C" __attribute__((visibility("default"))) int TestPluginAnswer() { return 42; }

extern "C" int TestPluginHidden() { return 7; }
