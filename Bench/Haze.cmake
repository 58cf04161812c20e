# CPU sphere-map coordinates and haze screen bounds over a 10,000-vertex chunk, against a plain loop that
# transforms the same normals and positions by the matrix.
qov_bench(BenchHaze SOURCES ${CMAKE_CURRENT_LIST_DIR}/HazeBench.cpp
          LIBS QovRender3DExtension QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource
               QovKernelStandard)
