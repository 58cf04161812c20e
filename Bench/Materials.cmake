# A frame of material draws through the render caches against the same entries sorted and drawn one by one;
# heap allocations are counted by wrapping the allocation operators of every object but the allocator's own.
qov_bench(BenchMaterials SOURCES ${CMAKE_CURRENT_LIST_DIR}/MaterialsBench.cpp
          LIBS QovRender3DCore QovRenderSystem QovKernelResources QovKernelResource QovKernelStandard)
target_link_options(BenchMaterials PRIVATE -Wl,--wrap=_Znwm -Wl,--wrap=_Znam)
