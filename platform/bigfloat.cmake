# Base-2 big floats over GMP's mpf, with our own exponential, logarithm and real power.
find_library(GMP_LIBRARY gmp REQUIRED)
find_path(GMP_INCLUDE_DIR gmp.h REQUIRED)
add_library(platform_bigfloat STATIC ${CMAKE_CURRENT_LIST_DIR}/bigfloat.cpp)
target_include_directories(platform_bigfloat PUBLIC ${GMP_INCLUDE_DIR})
target_link_libraries(platform_bigfloat PUBLIC platform ${GMP_LIBRARY})
tessaly_test(platform_bigfloat_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bigfloat_test.cpp LIBS platform_bigfloat)
