qov_bench(ParticleFxBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParticleFxBench.cpp
          LIBS QovRender3DExtension QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
