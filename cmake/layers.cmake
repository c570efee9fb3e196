# The folders are layers, each built on the ones below it:
#
#   mpi/     liftmpi: the benchmark across the ranks of an MPI run (built when MPI is found)
#   driver/  program entry, command line, test problem, the lifting run
#   lift/    the sparse lifting QLIFT and its engines
#   hensel/  bivariate and trivariate Hensel lifting
#   eval/    the kernels of the images: monomials evaluated at powers of points, run passes
#   sparse/  packed monomials and sparse polynomials: sort, combine, product, text
#   fft/     roots of unity and number-theoretic transforms
#   dense/   dense univariate polynomials, the extended gcd, sums of products, Taylor shifts
#   arith/   residues modulo a prime and prepared multiplications
#   base/    allocation, fatal errors, the random stream, the choice of vector code
#   runtime/ the task header, the task runtime and the clock
#
# lift_layer(<folder> [TASKS | PARALLEL] [EXCLUDE <files>] DEPENDS <folders below>) makes the folder's
# library from its sources. A folder that spawns tasks (TASKS) is built twice: <folder>_par on
# oneTBB (LIFT_PARALLEL=1) and <folder>_seq with every spawn a plain call (LIFT_PARALLEL=0);
# each links the same build of the folders it depends on. A folder of the oneTBB build alone
# (PARALLEL) is built once, as <folder>_par. A task-free folder is built once, as <folder>.
# EXCLUDE leaves files out of the library (a program's entry, a shared library's source); their
# includes are checked all the same.
# Every source may include headers of its own folder and of the folders in
# DEPENDS only: a check run with the build fails on any other include.
function(lift_layer folder)
  cmake_parse_arguments(L "TASKS;PARALLEL" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(_checked ${_sources})  # the excluded files' includes are checked too
  foreach(_x IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM _sources ${PROJECT_SOURCE_DIR}/${folder}/${_x})
  endforeach()
  file(GLOB _headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.hpp)

  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${folder}_includes.stamp)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDER=${folder} "-DALLOWED=${L_DEPENDS}"
            -DSTAMP=${_stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${_checked} ${_headers} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of ${folder}/" VERBATIM)
  add_custom_target(${folder}_includes DEPENDS ${_stamp})

  if(L_TASKS)
    set(_builds par seq)
  elseif(L_PARALLEL)
    set(_builds par)
  else()
    set(_builds "")
  endif()
  if(NOT _builds)
    _lift_layer_library(${folder} ${folder} "" "${_sources}" "${L_DEPENDS}")
    return()
  endif()
  foreach(_b IN LISTS _builds)
    _lift_layer_library(${folder}_${_b} ${folder} ${_b} "${_sources}" "${L_DEPENDS}")
  endforeach()
endfunction()

# The library <name> of <folder> in build <b> (par, seq, or "" for a task-free folder).
function(_lift_layer_library name folder b sources depends)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(_scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(_scope INTERFACE)
  endif()
  add_dependencies(${name} ${folder}_includes)
  target_include_directories(${name} ${_scope} ${PROJECT_SOURCE_DIR})
  if(b STREQUAL "par")
    target_compile_definitions(${name} ${_scope} LIFT_PARALLEL=1)
    target_link_libraries(${name} ${_scope} TBB::tbb)
  elseif(b STREQUAL "seq")
    target_compile_definitions(${name} ${_scope} LIFT_PARALLEL=0)
  endif()
  foreach(_d IN LISTS depends)
    if(TARGET ${_d}_${b})
      target_link_libraries(${name} ${_scope} ${_d}_${b})
    elseif(TARGET ${_d})
      target_link_libraries(${name} ${_scope} ${_d})
    else()
      message(FATAL_ERROR "lift_layer(${folder}): ${_d} must be declared before ${folder}")
    endif()
  endforeach()
endfunction()
