# A frame of 16 water tiles on the water material's fixed-function path (with its detail animation and without)
# against the same 16 grids drawn as plain "onetex" chunks, on the recording display.
qov_bench(BenchWaterSurface SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaterSurfaceBench.cpp
          LIBS QovWater QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
