// A shared object in the plugin naming that lacks the entry point.
extern "C" __attribute__((visibility("default"))) int NotTheEntryPoint()
{
    return 7;
}
