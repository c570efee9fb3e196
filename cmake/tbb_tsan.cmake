# Builds oneTBB with ThreadSanitizer for the tsan preset.
#
# Debian's libtbb is not instrumented: the synchronisation inside it (task hand-off between
# workers, the wait of a task_group) is invisible to ThreadSanitizer, which then reports every
# task's first read of its captured arguments as a race. The tsan preset therefore links a
# oneTBB built with -fsanitize=thread from the source of the installed libtbb-dev: Debian's
# source package of the same version, taken by the package client by name (`apt-get source
# onetbb=VERSION`) and unpacked with Debian's patches applied (`dpkg-source -x`, from dpkg-dev).
#
# apt needs source entries, which a machine often lacks: they are made at run time from the deb
# entries apt is configured with (the same archives, suites and keys, as deb-src), in a private
# copy of apt's source list, lists and cache under PREFIX/apt. The system's apt configuration
# and lists are not changed, so root is not needed. apt checks what it fetches against the
# archive's signed index; the upstream tarball is checked again against the SHA-256 below. The
# script stops with a line saying why when the installed libtbb-dev is missing or of a version
# whose tarball it does not know, when apt has no deb entry, when the archive cannot be reached,
# and when it has no source of that version.
#
#   cmake -DPREFIX=<dir> -P cmake/tbb_tsan.cmake     installs into <dir>/install
cmake_minimum_required(VERSION 3.25)
if(NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DPREFIX=<dir> -P cmake/tbb_tsan.cmake")
endif()
get_filename_component(PREFIX "${PREFIX}" ABSOLUTE)

# The SHA-256 of every upstream tarball this script knows (onetbb_<version>.orig.tar.xz).
set(_sha256_2021.8.0 7e9111b8bb59c8800bf6d0b06afe7b0891937443d2dae1ee1101c8e2ede6a7ef)

# Stops with one message made of the arguments (taken whole: apt's lines may hold semicolons).
function(_fail)
  set(_text "")
  math(EXPR _last "${ARGC} - 1")
  foreach(_i RANGE ${_last})
    string(APPEND _text "${ARGV${_i}}")
  endforeach()
  message(FATAL_ERROR "tbb-tsan: ${_text}")
endfunction()

# The error and warning lines of apt's output (all of it when it has none).
function(_apt_said out err result)
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" _lines "${out}\n${err}")
  if(_lines)
    string(REPLACE ";" "" _said "${_lines}")
    string(STRIP "${_said}" _said)
  else()
    string(STRIP "${out}\n${err}" _said)
  endif()
  set(${result} "${_said}" PARENT_SCOPE)
endfunction()

# The source package and version of the installed libtbb-dev, and its upstream version.
execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" libtbb-dev
                OUTPUT_VARIABLE _installed RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0 OR NOT _installed MATCHES "^([^ ]+) ([^ ]+)$")
  _fail("libtbb-dev is not installed (apt-get install libtbb-dev): its version names the source to build")
endif()
set(_package ${CMAKE_MATCH_1})
set(_version ${CMAKE_MATCH_2})
string(REGEX REPLACE "^[0-9]+:" "" _version_no_epoch ${_version})
string(REGEX REPLACE "-[^-]*$" "" _upstream ${_version_no_epoch})
set(_sha256 "${_sha256_${_upstream}}")
if(NOT _sha256)
  _fail("libtbb-dev is ${_version}, and the SHA-256 of the oneTBB ${_upstream} source is not known to "
        "cmake/tbb_tsan.cmake (it knows 2021.8.0)")
endif()

set(_install ${PREFIX}/install)
set(_stamp ${_install}/debian-source-version)
if(EXISTS ${_install}/lib/cmake/TBB/TBBConfig.cmake AND EXISTS ${_stamp})
  file(READ ${_stamp} _built)
  if(_built STREQUAL "${_package} ${_version}")
    return()
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX}/src ${PREFIX}/build ${_install})

# ---- the private source entries: the deb entries of the machine's apt, as deb-src

find_program(_apt_get apt-get)
find_program(_apt_config apt-config)
find_program(_dpkg_source dpkg-source)
if(NOT _apt_get OR NOT _apt_config)
  _fail("apt-get not found: the oneTBB source comes from the Debian archive through apt")
endif()
if(NOT _dpkg_source)
  _fail("dpkg-source not found (apt-get install dpkg-dev): it unpacks the source with Debian's patches")
endif()

execute_process(COMMAND ${_apt_config} shell LIST Dir::Etc::SourceList/f PARTS Dir::Etc::SourceParts/d
                OUTPUT_VARIABLE _dirs RESULT_VARIABLE _rc ERROR_QUIET)
set(_list /etc/apt/sources.list)
set(_parts /etc/apt/sources.list.d)
if(_rc EQUAL 0 AND _dirs MATCHES "LIST='([^']*)'")
  set(_list ${CMAKE_MATCH_1})
endif()
if(_rc EQUAL 0 AND _dirs MATCHES "PARTS='([^']*)'")
  string(REGEX REPLACE "/+$" "" _parts "${CMAKE_MATCH_1}")
endif()

set(_apt ${PREFIX}/apt)
file(REMOVE_RECURSE ${_apt}/etc)
file(MAKE_DIRECTORY ${_apt}/etc/sources.list.d ${_apt}/lists/partial ${_apt}/cache/archives/partial)
file(WRITE ${_apt}/etc/sources.list "")

# The lines of a file, empty ones included (they end the stanzas of a deb822 file).
function(_read_lines file out)
  file(READ ${file} _text)
  string(REPLACE "\n" ";" _text "${_text}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# A one-line sources file (sources.list, *.list): its deb and deb-src lines, as deb-src.
function(_one_line_sources file out count)
  _read_lines(${file} _lines)
  set(_kept "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[ \t]*deb(-src)?([ \t].*)$")
      list(APPEND _kept "deb-src${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _kept)
  list(LENGTH _kept _n)
  list(JOIN _kept "\n" _text)
  file(WRITE ${out} "${_text}\n")
  math(EXPR _n "${${count}} + ${_n}")
  set(${count} ${_n} PARENT_SCOPE)
endfunction()

# A deb822 sources file (*.sources): every stanza of type deb (or deb-src) as type deb-src alone.
function(_deb822_sources file out count)
  _read_lines(${file} _lines)
  set(_text "")
  set(_n 0)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[Tt]ypes:(.*)$")
      string(REGEX MATCHALL "[^ \t]+" _types "${CMAKE_MATCH_1}")
      if("deb" IN_LIST _types OR "deb-src" IN_LIST _types)
        set(_line "Types: deb-src")
        math(EXPR _n "${_n} + 1")
      endif()
    endif()
    string(APPEND _text "${_line}\n")
  endforeach()
  file(WRITE ${out} "${_text}")
  math(EXPR _n "${${count}} + ${_n}")
  set(${count} ${_n} PARENT_SCOPE)
endfunction()

set(_entries 0)
if(EXISTS ${_list})
  _one_line_sources(${_list} ${_apt}/etc/sources.list _entries)
endif()
file(GLOB _part_files LIST_DIRECTORIES false ${_parts}/*.list ${_parts}/*.sources)
foreach(_f IN LISTS _part_files)
  get_filename_component(_name ${_f} NAME)
  if(_name MATCHES "\\.list$")
    _one_line_sources(${_f} ${_apt}/etc/sources.list.d/${_name} _entries)
  else()
    _deb822_sources(${_f} ${_apt}/etc/sources.list.d/${_name} _entries)
  endif()
endforeach()
if(_entries EQUAL 0)
  _fail("apt has no deb entry (in ${_list} or ${_parts}/*.list, *.sources) whose archive could give the source")
endif()

set(_apt_options
    -o Dir::Etc::SourceList=${_apt}/etc/sources.list
    -o Dir::Etc::SourceParts=${_apt}/etc/sources.list.d
    -o Dir::State::Lists=${_apt}/lists
    -o Dir::Cache=${_apt}/cache)

# ---- the source: the archive's index of sources, the package, its checks, its unpacking

# An archive that cannot be reached is a warning of apt-get update: the source may be in another.
message(STATUS "tbb-tsan: apt-get update of the source entries (a private copy)")
execute_process(COMMAND ${_apt_get} ${_apt_options} -q update
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
_apt_said("${_out}" "${_err}" _update_said)
if(NOT _rc EQUAL 0)
  _fail("apt-get update of the source entries failed:\n${_update_said}")
endif()

set(_download ${PREFIX}/source)
file(REMOVE_RECURSE ${_download})
file(MAKE_DIRECTORY ${_download})
message(STATUS "tbb-tsan: apt-get source ${_package}=${_version}")
execute_process(COMMAND ${_apt_get} ${_apt_options} -q --download-only source ${_package}=${_version}
                WORKING_DIRECTORY ${_download} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  _apt_said("${_out}" "${_err}" _said)
  if(_update_said MATCHES "(^|\n)[EW]: ")
    _fail("apt-get source ${_package}=${_version} failed after apt-get update could not fetch every index "
          "(no network, or an archive that cannot be reached?). apt-get update said:\n${_update_said}\n"
          "apt-get source said:\n${_said}")
  endif()
  _fail("the archives apt is configured for have no source of ${_package} ${_version}, the installed "
        "libtbb-dev (an older point release than the archive's? apt-get install --only-upgrade libtbb-dev). "
        "apt-get source said:\n${_said}")
endif()

set(_tarball ${_download}/${_package}_${_upstream}.orig.tar.xz)
set(_dsc ${_download}/${_package}_${_version_no_epoch}.dsc)
if(NOT EXISTS ${_tarball} OR NOT EXISTS ${_dsc})
  _fail("apt-get source ${_package}=${_version} did not give ${_tarball} and ${_dsc}")
endif()
file(SHA256 ${_tarball} _got)
if(NOT _got STREQUAL _sha256)
  _fail("${_tarball} has SHA-256 ${_got}, not ${_sha256}")
endif()

set(_src ${PREFIX}/src/${_package}-${_version_no_epoch})
file(MAKE_DIRECTORY ${PREFIX}/src)
execute_process(COMMAND ${_dpkg_source} -x ${_dsc} ${_src}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  _fail("dpkg-source -x ${_dsc} failed:\n${_out}${_err}")
endif()

# ---- the build

message(STATUS "tbb-tsan: building oneTBB ${_version} (Debian's source) with ThreadSanitizer")
foreach(_step
    "-S;${_src};-B;${PREFIX}/build;-G;Ninja;-DCMAKE_BUILD_TYPE=RelWithDebInfo;-DTBB_TEST=OFF;-DTBB_EXAMPLES=OFF;-DTBB_STRICT=OFF;-DTBB_SANITIZE=thread;-DCMAKE_INSTALL_PREFIX=${_install};-DCMAKE_INSTALL_LIBDIR=lib"
    "--build;${PREFIX}/build"
    "--install;${PREFIX}/build")
  execute_process(COMMAND ${CMAKE_COMMAND} ${_step} RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0)
    _fail("cmake ${_step} failed")
  endif()
endforeach()
file(WRITE ${_stamp} "${_package} ${_version}")
