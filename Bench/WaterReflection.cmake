# One frame of the water reflection pass (update and render) over a scene of 200 boxes against the main viewport
# drawing the same scene, on the OpenGL display (run under a virtual X server).
qov_bench(BenchWaterReflection SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaterReflectionBench.cpp
          LIBS QovProgramPlugins QovWater QovRender3DCore QovRenderOpenGL QovRenderSystem QovKernelResources
               QovKernelResource QovKernelStandard)
