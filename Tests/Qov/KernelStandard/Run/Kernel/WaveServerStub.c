/* An empty library: the kernel only loads and frees it. */
int WaveServerStubPresent(void) { return 1; }
