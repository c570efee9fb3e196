cmake_minimum_required(VERSION 3.25)
# Fails when a source of FOLDER includes a project header from a folder that is not in
# ALLOWED (the folders FOLDER builds on), written "folder/x.hpp" or <folder/x.hpp> (an angle
# include is the project's when the file exists under ROOT). Run at build time by lift_layer().
#   cmake -DROOT=<source dir> -DFOLDER=<folder> -DALLOWED=<a;b;c> -DSTAMP=<file> -P check_includes.cmake
file(GLOB _files ${ROOT}/${FOLDER}/*.cpp ${ROOT}/${FOLDER}/*.hpp)
set(_bad "")
foreach(_f IN LISTS _files)
  file(STRINGS ${_f} _includes REGEX "^[ \t]*#[ \t]*include[ \t]+[\"<][^\">/]+/")
  foreach(_line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+[\"<]([^\">]+)[\">].*" "\\1" _path "${_line}")
    string(REGEX REPLACE "/.*" "" _dir "${_path}")
    if(_line MATCHES "include[ \t]+<" AND NOT EXISTS ${ROOT}/${_path})
      continue()  # a system or library header
    endif()
    if(NOT _dir STREQUAL FOLDER AND NOT _dir IN_LIST ALLOWED)
      file(RELATIVE_PATH _rel ${ROOT} ${_f})
      string(APPEND _bad "  ${_rel}: ${_line}\n")
    endif()
  endforeach()
endforeach()
if(_bad)
  message(FATAL_ERROR "${FOLDER}/ may include only ${FOLDER}/ and the folders it builds on (${ALLOWED}):\n${_bad}")
endif()
file(TOUCH ${STAMP})
