// The display library that SDL loads for each window keeps a record that the leak checker finds when SDL unloads
// it; the suppression for it names SDL's frames, which only the full unwinder reaches through the library's code.
#ifdef QOV_SANITIZE
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
