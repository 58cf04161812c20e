qov_bench(TextureProgramBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextureProgramBench.cpp LIBS QovProgramPlugins)
