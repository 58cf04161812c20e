// Built into trellan only with AddressSanitizer. The desktop libraries' allocations that stay until exit are
// suppressed by the names of their frames (.ci/lsan.supp), and the library that made one may be unloaded by then;
// only the full unwinder finds the frames of the library that loaded it, so it is the default here.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
