# Included by qov_module for the water library: the water material's built-in vertex and pixel programs are the
# text files here, embedded into the library at build time (WaterPrograms.h).
file(GLOB water_texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.vtx ${CMAKE_CURRENT_LIST_DIR}/*.pxl)
list(SORT water_texts)
string(REPLACE ";" "|" water_list "${water_texts}")
set(water_out ${CMAKE_CURRENT_BINARY_DIR}/BuiltinWaterProgramTexts.cpp)
add_custom_command(
  OUTPUT ${water_out}
  COMMAND ${CMAKE_COMMAND} -DOUT=${water_out} -DTEXTS=${water_list} -DHEADER=Qov/Water/WaterPrograms.h
          -DFUNCTION=BuiltinWaterProgramTexts -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTexts.cmake
  DEPENDS ${water_texts} ${CMAKE_SOURCE_DIR}/cmake/EmbedTexts.cmake
  COMMENT "Embedding the built-in water programs"
  VERBATIM)
target_sources(${QOV_MODULE} PRIVATE ${water_out})
