# Builds oneTBB with ThreadSanitizer for the tsan preset.
#
# Debian's libtbb is not instrumented: the synchronisation inside it (task hand-off between
# workers, the wait of a task_group) is invisible to ThreadSanitizer, which then reports every
# task's first read of its captured arguments as a race. The tsan preset therefore links a
# oneTBB built from the same upstream release as Debian's package (its source tarball from
# Debian's archive, checked by its hash) with -fsanitize=thread.
#
#   cmake -DPREFIX=<dir> -P cmake/tbb_tsan.cmake     installs into <dir>/install
cmake_minimum_required(VERSION 3.25)
if(NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DPREFIX=<dir> -P cmake/tbb_tsan.cmake")
endif()
set(_version 2021.8.0)
set(_url "http://deb.debian.org/debian/pool/main/o/onetbb/onetbb_${_version}.orig.tar.xz")
set(_sha256 7e9111b8bb59c8800bf6d0b06afe7b0891937443d2dae1ee1101c8e2ede6a7ef)
set(_install ${PREFIX}/install)
if(EXISTS ${_install}/lib/cmake/TBB/TBBConfig.cmake)
  return()
endif()

set(_tarball ${PREFIX}/onetbb_${_version}.orig.tar.xz)
if(NOT EXISTS ${_tarball})
  message(STATUS "tbb-tsan: downloading ${_url}")
  file(DOWNLOAD ${_url} ${_tarball} EXPECTED_HASH SHA256=${_sha256} STATUS _status)
  list(GET _status 0 _code)
  if(NOT _code EQUAL 0)
    file(REMOVE ${_tarball})
    message(FATAL_ERROR "tbb-tsan: download failed: ${_status}")
  endif()
endif()
file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${PREFIX}/src)

message(STATUS "tbb-tsan: building oneTBB ${_version} with ThreadSanitizer")
foreach(_step
    "-S;${PREFIX}/src/oneTBB-${_version};-B;${PREFIX}/build;-G;Ninja;-DCMAKE_BUILD_TYPE=RelWithDebInfo;-DTBB_TEST=OFF;-DTBB_EXAMPLES=OFF;-DTBB_STRICT=OFF;-DTBB_SANITIZE=thread;-DCMAKE_INSTALL_PREFIX=${_install};-DCMAKE_INSTALL_LIBDIR=lib"
    "--build;${PREFIX}/build"
    "--install;${PREFIX}/build")
  execute_process(COMMAND ${CMAKE_COMMAND} ${_step} RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "tbb-tsan: cmake ${_step} failed")
  endif()
endforeach()
