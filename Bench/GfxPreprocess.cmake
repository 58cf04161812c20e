qov_bench(GfxPreprocessBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/GfxPreprocessBench.cpp LIBS QovRenderSystem)
