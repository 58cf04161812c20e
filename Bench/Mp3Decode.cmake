# Layer III decoding speed: a 44100 Hz stereo 128 kbit/s stream made by the tests' stream writer.
qov_bench(BenchMp3Decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/Mp3DecodeBench.cpp
          ${CMAKE_SOURCE_DIR}/Tests/Qov/SoundCore/Mp3/Mp3TestStream.cpp LIBS QovSoundCore QovKernelStandard)
target_include_directories(BenchMp3Decode PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
