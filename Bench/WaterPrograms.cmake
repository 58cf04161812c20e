# A frame of 16 water tiles drawn by the water material on its vertex program against its fixed-function path, on
# the OpenGL display (run under a virtual X server).
qov_bench(BenchWaterPrograms SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaterProgramsBench.cpp
          LIBS QovProgramPlugins QovWater QovRender3DCore QovRenderOpenGL QovRenderSystem QovKernelResources
               QovKernelResource QovKernelStandard)
