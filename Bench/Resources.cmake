# Resources loaded per second: locked one by one on the main thread, and queued for the background loader.
qov_bench(BenchResources SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResourcesBench.cpp
          LIBS QovProgramPlugins QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
