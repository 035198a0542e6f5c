# What `cmake --install` puts in place: the shared library with its SONAME links, the C
# header; the core library with the C++ and C interface headers; a CMake package
# (find_package(Tavolimbra) -> Tavolimbra::tavolimbra and Tavolimbra::core), pkg-config files
# and the command-line tool. Everything installed is relocatable, so a
# prefix chosen at install time (--prefix) works as well as the configured one.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVOLIMBRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tavolimbra)

install(TARGETS tavolimbra tavolimbra_core EXPORT TavolimbraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The classic routines' C header (libtavolimbra), the C++ interface and the C interface
# (libtavolimbra_core).
install(FILES ${PROJECT_SOURCE_DIR}/include/tavolimbra/tavolimbra.h
              ${PROJECT_SOURCE_DIR}/include/tavolimbra/tavolimbra.hpp
              ${PROJECT_SOURCE_DIR}/include/tavolimbra/probability.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavolimbra)

install(EXPORT TavolimbraTargets NAMESPACE Tavolimbra:: FILE TavolimbraTargets.cmake
  DESTINATION ${TAVOLIMBRA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TavolimbraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavolimbraConfig.cmake INSTALL_DESTINATION ${TAVOLIMBRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavolimbraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavolimbraConfig.cmake
              ${PROJECT_BINARY_DIR}/TavolimbraConfigVersion.cmake
  DESTINATION ${TAVOLIMBRA_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place (${pcfiledir}).
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${pc_dir}")
  set(TAVOLIMBRA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_up "/${pc_dir}" "/")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(TAVOLIMBRA_PC_PREFIX "\${pcfiledir}/${pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TAVOLIMBRA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TAVOLIMBRA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# tavolimbra.pc: the classic routines; tavolimbra-core.pc: the C++ and C interfaces. The C++
# header needs C++20; the .pc file leaves the standard to the user's own flags.
foreach(pc tavolimbra tavolimbra-core)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${pc_dir})
endforeach()

if(TARGET tavolimbra_tool)
  install(TARGETS tavolimbra_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
