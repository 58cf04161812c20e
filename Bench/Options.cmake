# Reading an options text of many distinct options: the lookup of each new name decides how it grows.
qov_bench(BenchOptions SOURCES ${CMAKE_CURRENT_LIST_DIR}/OptionsBench.cpp LIBS QovKernelStandard)
