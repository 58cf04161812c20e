# Water animations' start: a 128 x 128 ocean of 50 frames, plain and choppy, against the same number of bare
# transforms, and the bump encoding of its frames.
qov_bench(BenchWater SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaterBench.cpp LIBS QovWater QovKernelStandard)
