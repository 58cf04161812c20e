# Tangents of a bump chunk: the hashed weld against the pairwise scan, at 1,000 and 10,000 vertices.
qov_bench(BenchBumpTangents SOURCES ${CMAKE_CURRENT_LIST_DIR}/BumpTangentsBench.cpp
          LIBS QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
