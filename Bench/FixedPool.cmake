# The fixed-size pool against the engine allocator and the runtime heap on one object size.
qov_bench(BenchFixedPool SOURCES ${CMAKE_CURRENT_LIST_DIR}/FixedPoolBench.cpp LIBS QovKernelStandard)
