qov_bench(MeshesBench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MeshesBench.cpp
          LIBS QovRender3DFoundation QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
