# Vertex uploads through the OpenGL buffer objects (run under a virtual X server) and the size-class allocator of
# the AGP manager against the runtime heap.
qov_bench(BenchVertexPath SOURCES ${CMAKE_CURRENT_LIST_DIR}/VertexPathBench.cpp
          LIBS QovProgramPlugins QovRenderOpenGL QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
