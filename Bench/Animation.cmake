qov_bench(AnimationBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AnimationBench.cpp
          LIBS QovRender3DFoundation QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
