cmake_minimum_required(VERSION 3.25)
# Writes the checker page: page.html with its style, its script, the list builder's part
# (builder.html, .css and .js), the release version and the WebAssembly program
# (Emscripten's JavaScript, with the program inside it) in place.
# cmake -DPAGE_DIR=web/page -DPROGRAM=pathrotator-check.js -DVERSION=1.0.0
#       -DOUTPUT=pathrotator-check.html -P make_page.cmake
file(READ ${PAGE_DIR}/page.html page)
file(READ ${PAGE_DIR}/page.css style)
file(READ ${PAGE_DIR}/page.js script)
file(READ ${PAGE_DIR}/builder.html builder)
file(READ ${PAGE_DIR}/builder.css builder_style)
file(READ ${PAGE_DIR}/builder.js builder_script)
file(READ ${PROGRAM} program)
string(APPEND style "${builder_style}")
foreach(part script builder_script program)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds \"</script\", which would end its element early")
  endif()
endforeach()
string(REPLACE "PAGE_VERSION" "${VERSION}" page "${page}")
string(REPLACE "/*PAGE_STYLE*/" "${style}" page "${page}")
string(REPLACE "<!--PAGE_BUILDER-->" "${builder}" page "${page}")
string(REPLACE "/*PAGE_BUILDER_SCRIPT*/" "${builder_script}" page "${page}")
string(REPLACE "/*PAGE_SCRIPT*/" "${script}" page "${page}")
string(REPLACE "/*PAGE_PROGRAM*/" "${program}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
