# Layer III decoding speed: a 44100 Hz stereo 128 kbit/s stream made by the tests' stream writer, decoded by the
# engine and, as the reference, by libmpg123 in the same process (linked into this benchmark only).
qov_bench(BenchMp3Decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/Mp3DecodeBench.cpp
          ${CMAKE_SOURCE_DIR}/Tests/Qov/SoundCore/Mp3/Mp3TestStream.cpp LIBS QovSoundCore QovKernelStandard)
target_include_directories(BenchMp3Decode PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QOV_LIBMPG123 QUIET IMPORTED_TARGET libmpg123)
endif()
if(QOV_LIBMPG123_FOUND)
  target_link_libraries(BenchMp3Decode PRIVATE PkgConfig::QOV_LIBMPG123)
  target_compile_definitions(BenchMp3Decode PRIVATE QOV_HAVE_LIBMPG123=1)
endif()
