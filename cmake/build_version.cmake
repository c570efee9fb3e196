cmake_minimum_required(VERSION 3.25)
# Writes OUT, a source defining lift::kGitDescribe, the git description of the sources
# (git describe --always --dirty), or "" outside a git checkout. Run at every build; the file
# is rewritten only when the description changes, so an unchanged tree recompiles nothing.
#   cmake -DROOT=<source dir> -DOUT=<file> -P build_version.cmake
set(_describe "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${ROOT} describe --always --dirty
                  OUTPUT_VARIABLE _describe OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    set(_describe "")
  endif()
endif()
string(REPLACE "\\" "\\\\" _describe "${_describe}")
string(REPLACE "\"" "\\\"" _describe "${_describe}")
set(_text "// Generated at build time; do not edit.\nnamespace lift {\nextern const char kGitDescribe[];\nconst char kGitDescribe[] = \"${_describe}\";\n}  // namespace lift\n")
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
  if(_old STREQUAL _text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${_text}")
