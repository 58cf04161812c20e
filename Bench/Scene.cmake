# CPU lighting of vertex colours per light kind against a plain colour add, and the culling render walk.
qov_bench(BenchScene SOURCES ${CMAKE_CURRENT_LIST_DIR}/SceneBench.cpp
          LIBS QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
