qov_bench(ConfigParserBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigParserBench.cpp LIBS QovKernelStandard)
