# Encoding a 1024 x 1024 picture into the block-compressed texture kinds, and the texture memory they save; the
# picture's mipmap levels.
qov_bench(BenchBlockTextures SOURCES ${CMAKE_CURRENT_LIST_DIR}/BlockTexturesBench.cpp
          LIBS QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
