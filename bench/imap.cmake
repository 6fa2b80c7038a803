# IMAP: plsr-clean over imap:// against the floor and Python's imaplib on one private Dovecot.
if(TARGET plsr_test_support)
  add_executable(bench_imap ${CMAKE_CURRENT_LIST_DIR}/bench_imap.cpp ${CMAKE_CURRENT_LIST_DIR}/MailPlace.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/MailPlace.h)
  target_compile_definitions(bench_imap PRIVATE PLSR_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}"
                                                PLSR_CLEAN_BINARY="$<TARGET_FILE:plsr-clean>")
  target_link_libraries(bench_imap PRIVATE plsr_test_support)
  add_dependencies(bench_imap plsr-clean)
endif()
