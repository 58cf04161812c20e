# A frame of 200 bump chunks under four lights on the null display: per-light passes against one fixed-function
# draw per chunk (passes per second).
qov_bench(BenchMultiPass SOURCES ${CMAKE_CURRENT_LIST_DIR}/MultiPassBench.cpp
          LIBS QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
