// A small library that the dynamic-library tests load.
extern "C" __attribute__((visibility("default"))) int QovTestAnswer()
{
    return 42;
}
