qov_bench(ParticleFxRunBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParticleFxRunBench.cpp
          LIBS QovRender3DExtension QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
