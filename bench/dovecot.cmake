# A real Dovecot with a large mailbox: how long start-up, filling the Maildir, STAT, an optional
# DELE of every message with QUIT, and stopping take. The server comes from the tests' support.
add_executable(bench_dovecot ${CMAKE_CURRENT_LIST_DIR}/bench_dovecot.cpp)
target_link_libraries(bench_dovecot PRIVATE plsr_test_support)
