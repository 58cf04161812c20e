// The application opens its window on SDL's offscreen driver: the display library SDL loads keeps a record that
// the leak checker finds once SDL unloads it, and the suppression of it names SDL's frames, which only the full
// unwinder reaches through that library's code.
#ifdef QOV_SANITIZE
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
