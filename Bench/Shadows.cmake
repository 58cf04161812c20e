qov_bench(ShadowsBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ShadowsBench.cpp
          LIBS QovRender3DFoundation QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
