# The allocator against the runtime heap on a mixed small-object workload, and string interning throughput.
qov_bench(BenchMemory SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryBench.cpp LIBS QovKernelStandard)
