# Block compression and decompression throughput against zlib's deflate at level 1 on the same input.
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  qov_bench(BenchBlockCompression SOURCES ${CMAKE_CURRENT_LIST_DIR}/BlockCompressionBench.cpp
            LIBS QovKernelStandard ZLIB::ZLIB)
endif()
