# The terminal window, the report writer and the editor start.
add_library(platform_terminal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor.cpp)
target_link_libraries(platform_terminal PUBLIC platform)
tessaly_test(platform_terminal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp
  LIBS platform_terminal)
