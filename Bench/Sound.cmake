# Decoding speed of the sound files: stereo 22050 Hz MS-ADPCM against reading as many frames of PCM.
qov_bench(BenchSoundDecode SOURCES ${CMAKE_CURRENT_LIST_DIR}/SoundDecodeBench.cpp LIBS QovSoundCore QovKernelStandard)
