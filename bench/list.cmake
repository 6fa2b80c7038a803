# Reading the list of a large mailbox on a real Dovecot beside the pipelined clean of the same size,
# and the memory the list holds.
add_executable(bench_list ${CMAKE_CURRENT_LIST_DIR}/bench_list.cpp)
target_include_directories(bench_list PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_list PRIVATE plsr_test_support plsr_session)
