# The interface's redraw: merging 1,000 small dirty rectangles a frame, and a region cache's whole frame (the
# rectangles, the redraw into the buffer and the copy to the canvas) on the null display; binding trees of nested menus.
qov_bench(BenchInterface SOURCES ${CMAKE_CURRENT_LIST_DIR}/InterfaceBench.cpp
          LIBS QovProgramPlugins QovInterface QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
