# 128-bit reals: __float128 with libquadmath, which comes with g++. Another compiler (clang) gets a
# quadmath.h of its own that includes GCC's, found beside the libquadmath it links (not the rest
# of GCC's headers), and spells the one GCC built-in it lacks in its own terms.
add_library(platform_quadmath INTERFACE)
target_link_libraries(platform_quadmath INTERFACE quadmath)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libquadmath.so
                  OUTPUT_VARIABLE quadmath_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(quadmath_dir "${quadmath_library}" DIRECTORY)
  set(QUADMATH_GCC_HEADER "${quadmath_dir}/include/quadmath.h")
  if(NOT EXISTS "${QUADMATH_GCC_HEADER}")
    message(FATAL_ERROR "quadmath.h not found beside ${quadmath_library}: install g++")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quadmath_clang.h.in
                 ${CMAKE_BINARY_DIR}/quadmath_include/quadmath.h @ONLY)
  target_include_directories(platform_quadmath INTERFACE ${CMAKE_BINARY_DIR}/quadmath_include)
endif()
