# The example program against the installed package, as a user builds it: installs the build
# into a fresh prefix, configures and builds examples/ with find_package(lift) from there, runs
# the program and checks its lines.
#   cmake -DBUILD=<build dir> -DSOURCE=<examples/> -DWORK=<scratch dir> [-DFLAGS=<compile and
#         link flags>] -P example_test.cmake
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: status ${_rc}\n${_out}\n${_err}")
  endif()
  set(_out "${_out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix --component Unspecified)
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${WORK}/prefix
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/lift_example)
foreach(_line "status: lifted"
              "f = x1^3 + 5*x1*x2^2*x4 + 7*x1*x2^2 + 11*x2*x3*x4^2 + 2*x2*x3 + 13*x4 + 4"
              "g = x1^2 + 3*x1*x3^2 + 17*x2^3*x4 + 9*x2^3 + 6*x3*x4 + 8"
              "the lifted factors are f and g")
  string(FIND "${_out}" "${_line}\n" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "lift_example did not print \"${_line}\":\n${_out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
