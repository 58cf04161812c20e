// A library with nothing of its own but a global that a constructor sets: the loader test opens and closes it in a
// loop, so that the dynamic loader maps, relocates, initialises and unmaps an object again and again.
namespace
{
    int g_value = 0;
    [[maybe_unused]] const bool g_initialised = [] {
        g_value = 42;
        return true;
    }();
}

extern "C" __attribute__((visibility("default"))) int QovChurnValue() { return g_value; }
