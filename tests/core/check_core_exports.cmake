# The core library exports its two interfaces and nothing else: every dynamic symbol it
# defines is a tvl_* function or an entity of namespace tavolimbra (functions, and the
# typeinfo and vtables of the exception classes), none is one of the classic
# routines of the export list DEF, and the C interface is complete. Run with LIBRARY, DEF and
# HEADER (probability.h).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE raw RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" raw_lines "${raw}")
set(names "")
foreach(line IN LISTS raw_lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  list(APPEND names ${name})
  # Mangled names: _ZN10tavolimbra... (functions), _ZTI/_ZTS/_ZTV (typeinfo, its name,
  # vtable) of classes in the namespace.
  if(NOT name MATCHES "^tvl_[a-z0-9_]+$" AND NOT name MATCHES "^_Z(N|NK|TIN|TSN|TVN)10tavolimbra")
    message(FATAL_ERROR "exported but not part of the interfaces: ${name}")
  endif()
endforeach()

file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[a-z_]+[ \t]+@[0-9]+")
foreach(line IN LISTS def_lines)
  string(REGEX REPLACE "^[ \t]+([a-z_]+)[ \t]+@[0-9]+.*" "\\1" classic "${line}")
  if(classic IN_LIST names)
    message(FATAL_ERROR "classic routine exported by the core library: ${classic}")
  endif()
endforeach()

file(STRINGS ${HEADER} header_lines REGEX "^TVL_API ")
foreach(line IN LISTS header_lines)
  if(line MATCHES "(tvl_[a-z0-9_]+)\\(")
    if(NOT CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "declared in probability.h but not exported: ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
list(LENGTH names exported)
message(STATUS "${exported} symbols exported, all of the C++ and C interfaces")
