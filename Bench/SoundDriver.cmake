# The sound driver's worker pass over 32 streamed channels against the loopback device mixing them for 50 ms.
qov_bench(BenchSoundDriver SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundDriverBench.cpp
          LIBS QovSoundDriver QovSoundCore QovPlatform QovKernelStandard)
