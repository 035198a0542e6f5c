# Run as cmake -P with BUILD_DIR, PREFIX, LIBDIR, WORK, SOURCE, HEADERS, C_COMPILER,
# CXX_COMPILER, SANITIZE, WITH_TOOL and VERSION set by the test definition. SOURCE holds the
# classic consumer; its sibling core_consumer the programs on the core library.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

# The libraries under their versioned names, with the SONAME and development links.
set(libdir ${PREFIX}/${LIBDIR})
find_program(READELF readelf)
foreach(lib tavolimbra tavolimbra_core)
  foreach(name lib${lib}.so lib${lib}.so.1 lib${lib}.so.${VERSION})
    if(NOT EXISTS ${libdir}/${name})
      message(FATAL_ERROR "not installed: ${libdir}/${name}")
    endif()
  endforeach()
  if(READELF)
    run(${READELF} -d ${libdir}/lib${lib}.so.${VERSION})
    if(NOT run_output MATCHES "SONAME[^\n]*lib${lib}\\.so\\.1\\]")
      message(FATAL_ERROR "SONAME of lib${lib} is not lib${lib}.so.1:\n${run_output}")
    endif()
  endif()
endforeach()

# Every public header.
file(GLOB headers RELATIVE ${HEADERS} ${HEADERS}/*.h ${HEADERS}/*.hpp)
foreach(h IN LISTS headers)
  if(NOT EXISTS ${PREFIX}/include/tavolimbra/${h})
    message(FATAL_ERROR "header not installed: include/tavolimbra/${h}")
  endif()
endforeach()

set(c_flags "")
if(SANITIZE)
  # A library built with sanitizers needs their run-time in the program that loads it.
  set(c_flags "-fsanitize=${SANITIZE}")
endif()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/cmake -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${c_flags}" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/cmake)
run(${WORK}/cmake/consumer)
message(STATUS "CMake package consumer: ${run_output}")

# Through pkg-config.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs tavolimbra)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
run(${PKG_CONFIG} --variable=libdir tavolimbra)
string(STRIP "${run_output}" pc_libdir)
separate_arguments(extra UNIX_COMMAND "${c_flags}")
run(${C_COMPILER} ${extra} ${SOURCE}/consumer.c ${pc_flags} -Wl,-rpath,${pc_libdir}
    -o ${WORK}/pkg-config-consumer)
run(${WORK}/pkg-config-consumer)
message(STATUS "pkg-config consumer: ${run_output}")

# The core library's C++ and C programs: through the CMake package ...
get_filename_component(core_source ${SOURCE}/../core_consumer ABSOLUTE)
run(${CMAKE_COMMAND} -S ${core_source} -B ${WORK}/core-cmake -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${c_flags}" "-DCMAKE_CXX_FLAGS=${c_flags}" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/core-cmake)
foreach(program cpp_consumer c_consumer)
  run(${WORK}/core-cmake/${program})
  message(STATUS "CMake package ${program}: ${run_output}")
endforeach()

# ... and through pkg-config (C++ users give the standard themselves).
run(${PKG_CONFIG} --cflags --libs tavolimbra-core)
separate_arguments(core_flags UNIX_COMMAND "${run_output}")
run(${PKG_CONFIG} --variable=libdir tavolimbra-core)
string(STRIP "${run_output}" core_libdir)
run(${CXX_COMPILER} -std=c++20 ${extra} ${core_source}/cpp_consumer.cpp ${core_flags}
    -Wl,-rpath,${core_libdir} -o ${WORK}/pkg-config-cpp-consumer)
run(${WORK}/pkg-config-cpp-consumer)
message(STATUS "pkg-config C++ consumer: ${run_output}")
run(${C_COMPILER} -std=c99 ${extra} ${core_source}/c_consumer.c ${core_flags} -lm
    -Wl,-rpath,${core_libdir} -o ${WORK}/pkg-config-c-consumer)
run(${WORK}/pkg-config-c-consumer)
message(STATUS "pkg-config C consumer: ${run_output}")

# The installed tool finds the installed library.
if(WITH_TOOL)
  run(${PREFIX}/bin/tavolimbra --version)
  if(NOT run_output MATCHES "tavolimbra ${VERSION}")
    message(FATAL_ERROR "unexpected version line: ${run_output}")
  endif()
  run(${PREFIX}/bin/tavolimbra cdf 0)
endif()
