# Included by qov_module for the 3-D core library: the bump materials' built-in light-pass programs are the text
# files here, embedded into the library at build time (BuiltinBumpPrograms.h).
file(GLOB bump_texts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.vtx ${CMAKE_CURRENT_LIST_DIR}/*.pxl)
list(SORT bump_texts)
string(REPLACE ";" "|" bump_list "${bump_texts}")
set(bump_out ${CMAKE_CURRENT_BINARY_DIR}/BuiltinBumpProgramTexts.cpp)
add_custom_command(
  OUTPUT ${bump_out}
  COMMAND ${CMAKE_COMMAND} -DOUT=${bump_out} -DTEXTS=${bump_list} -DHEADER=Qov/Render3DCore/BuiltinBumpPrograms.h
          -DFUNCTION=BuiltinBumpProgramTexts -P ${CMAKE_SOURCE_DIR}/cmake/EmbedTexts.cmake
  DEPENDS ${bump_texts} ${CMAKE_SOURCE_DIR}/cmake/EmbedTexts.cmake
  COMMENT "Embedding the built-in bump programs"
  VERBATIM)
target_sources(${QOV_MODULE} PRIVATE ${bump_out})
