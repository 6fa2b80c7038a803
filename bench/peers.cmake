# The engine against the clients people would use instead, on one private Dovecot: bench_peers
# runs the others as child processes; scripts/run-bench builds it all and draws the plot.
if(TARGET plsr_test_support)
  add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp ${CMAKE_CURRENT_LIST_DIR}/HeadlessWindow.h)
  target_link_libraries(bench_engine PRIVATE plsr_session)
  add_executable(bench_floor ${CMAKE_CURRENT_LIST_DIR}/bench_floor.cpp)
  add_executable(bench_launch ${CMAKE_CURRENT_LIST_DIR}/bench_launch.cpp)
  add_executable(bench_peers ${CMAKE_CURRENT_LIST_DIR}/bench_peers.cpp ${CMAKE_CURRENT_LIST_DIR}/ChildRun.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/ChildRun.h ${CMAKE_CURRENT_LIST_DIR}/MailPlace.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/MailPlace.h ${CMAKE_CURRENT_LIST_DIR}/MailboxCopies.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/MailboxCopies.h ${CMAKE_CURRENT_LIST_DIR}/PeerReport.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/PeerReport.h)
  target_compile_definitions(bench_peers PRIVATE PLSR_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}"
                                                 PLSR_CLEAN_BINARY="$<TARGET_FILE:plsr-clean>")
  target_link_libraries(bench_peers PRIVATE plsr_test_support)
  add_dependencies(bench_peers bench_engine bench_floor bench_launch bench_window plsr-clean)
endif()
