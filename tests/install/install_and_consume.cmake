# Run as cmake -P with BUILD_DIR, PREFIX, LIBDIR, WORK, SOURCE, HEADERS, C_COMPILER,
# SANITIZE, WITH_TOOL and VERSION set by the test definition.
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

# The library under its versioned name, with the SONAME and development links.
set(libdir ${PREFIX}/${LIBDIR})
foreach(name libtavolimbra.so libtavolimbra.so.1 libtavolimbra.so.${VERSION})
  if(NOT EXISTS ${libdir}/${name})
    message(FATAL_ERROR "not installed: ${libdir}/${name}")
  endif()
endforeach()
find_program(READELF readelf)
if(READELF)
  run(${READELF} -d ${libdir}/libtavolimbra.so.${VERSION})
  if(NOT run_output MATCHES "SONAME[^\n]*libtavolimbra\\.so\\.1\\]")
    message(FATAL_ERROR "SONAME is not libtavolimbra.so.1:\n${run_output}")
  endif()
endif()

# Every public C header (the C++ interface stays in the build tree with its static
# libraries).
file(GLOB headers RELATIVE ${HEADERS} ${HEADERS}/*.h)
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

# The installed tool finds the installed library.
if(WITH_TOOL)
  run(${PREFIX}/bin/tavolimbra --version)
  if(NOT run_output MATCHES "tavolimbra ${VERSION}")
    message(FATAL_ERROR "unexpected version line: ${run_output}")
  endif()
  run(${PREFIX}/bin/tavolimbra cdf 0)
endif()
