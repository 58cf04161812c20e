# cmake -P EmbedTexts.cmake -DOUT=FILE.cpp -DTEXTS=a.vtx|b.pxl -DHEADER=Qov/.../X.h -DFUNCTION=Name
# Writes FILE.cpp defining Qov::FUNCTION(): a table of {name, text} from the files, the name being the file's name
# without its extension, in the order given. Texts go in as raw strings, so they stay byte for byte as written.
string(REPLACE "|" ";" texts "${TEXTS}")
set(body "// Generated from the program texts at build time: do not edit.\n#include \"${HEADER}\"\n\nnamespace Qov\n{\n")
string(APPEND body "    namespace\n    {\n        const EmbeddedText k${FUNCTION}Table[] = {\n")
foreach(path ${texts})
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} text)
  string(FIND "${text}" ")qovtext\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the raw string's end mark")
  endif()
  string(APPEND body "            {\"${name}\", R\"qovtext(${text})qovtext\"},\n")
endforeach()
string(APPEND body "        };\n    }\n\n    std::span<const EmbeddedText> ${FUNCTION}() { return k${FUNCTION}Table; }\n}\n")
# Written only when it changes, so that a rerun compiles nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE ${OUT} "${body}")
