cmake_minimum_required(VERSION 3.25)
# Writes the checker page: page.html with its style, its script and the WebAssembly
# program (Emscripten's JavaScript, with the program inside it) put in place.
# cmake -DPAGE_DIR=web/page -DPROGRAM=pathrotator-check.js -DOUTPUT=page.html -P make_page.cmake
file(READ ${PAGE_DIR}/page.html page)
file(READ ${PAGE_DIR}/page.css style)
file(READ ${PAGE_DIR}/page.js script)
file(READ ${PROGRAM} program)
foreach(part script program)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds \"</script\", which would end its element early")
  endif()
endforeach()
string(REPLACE "/*PAGE_STYLE*/" "${style}" page "${page}")
string(REPLACE "/*PAGE_SCRIPT*/" "${script}" page "${page}")
string(REPLACE "/*PAGE_PROGRAM*/" "${program}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
