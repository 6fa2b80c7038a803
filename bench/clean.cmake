# A whole clean of a large mailbox on a real Dovecot, through the real socket component.
add_executable(bench_clean ${CMAKE_CURRENT_LIST_DIR}/bench_clean.cpp)
target_include_directories(bench_clean PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_clean PRIVATE plsr_test_support plsr_session)
