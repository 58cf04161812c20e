qov_bench(VertexProgramBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/VertexProgramBench.cpp LIBS QovProgramPlugins QovRenderSystem)
