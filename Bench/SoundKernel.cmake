# One pass of the sound kernel over 200 positional sounds: 20 channels to share out against channels to spare.
qov_bench(BenchSoundKernel SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundKernelBench.cpp
          LIBS QovSoundCore QovRender3DCore QovKernelStandard)
