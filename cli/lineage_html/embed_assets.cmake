# Writes a C++ source that holds the page's template, stylesheet and viewer script as raw string
# literals, so the binary carries them and the page needs no file beside it at run time. The
# viewer script is kept in several files by concern (assets/viewer/); they share one closure, so
# they are joined in the given order inside one function, runViewer, which the start file
# (START, first in the closure) calls once the page's data blocks are inflated.
# Usage: cmake -DOUTPUT=<file.cc> -DTEMPLATE=<html> -DSTYLESHEET=<css> -DSTART=<js>
#              -DSCRIPTS=<js>,<js>,... -P embed_assets.cmake
set(_delim "tovu_asset")
string(REPLACE "," ";" _scripts "${SCRIPTS}")
set(_script "// Viewer of the tovu lineage page: draws the embedded graph as layered cards joined by\n")
string(APPEND _script "// curved edges and answers upstream/downstream questions in the browser. Every text from\n")
string(APPEND _script "// the data goes into the page as text content or attribute values, never as markup.\n")
string(APPEND _script "(function () {\n\"use strict\";\n")
get_filename_component(_name "${START}" NAME)
file(READ "${START}" _text)
string(APPEND _script "\n// ---- ${_name}\n${_text}")
string(APPEND _script "\n// pageBlocks: { graph: the parsed graph block, columnText(): the column block's text }.\n")
string(APPEND _script "function runViewer(pageBlocks) {\n")
foreach(_file ${_scripts})
  get_filename_component(_name "${_file}" NAME)
  file(READ "${_file}" _text)
  string(APPEND _script "\n// ---- ${_name}\n${_text}")
endforeach()
string(APPEND _script "}\n})();")

set(_out "// Generated from the files in cli/lineage_html/assets; do not edit.\n")
string(APPEND _out "#include \"cli/lineage_html/assets.h\"\n\nnamespace tovu::lineage_html::assets {\n\n")
file(READ "${TEMPLATE}" _page_template)
file(READ "${STYLESHEET}" _stylesheet)
foreach(_name page_template stylesheet script)
  set(_text "${_${_name}}")
  string(FIND "${_text}" ")${_delim}\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "the ${_name} asset holds the raw-string delimiter )${_delim}\"")
  endif()
  if(_name STREQUAL "script")
    set(_name viewer_script)
  endif()
  string(APPEND _out "std::string_view ${_name}() {\n  static constexpr std::string_view text = R\"${_delim}(${_text})${_delim}\";\n  return text;\n}\n\n")
endforeach()
string(APPEND _out "}  // namespace tovu::lineage_html::assets\n")
# Only touch the output when it changed, so an unchanged asset does not recompile anything.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _out)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_out}")
