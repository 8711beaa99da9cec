# latency-sweep matrix: the benchmark between every pair of cores or hosts. Included by sweep/CMakeLists.txt.
add_library(latency_sweep_matrix STATIC
  src/node_list.cpp
  src/placement.cpp
  src/placement_probe.cpp
  src/matrix_record.cpp
  src/matrix_table.cpp
  src/outliers.cpp
  src/heatmap.cpp
  src/matrix.cpp
  src/matrix_options.cpp
)
target_include_directories(latency_sweep_matrix PUBLIC src)
target_link_libraries(latency_sweep_matrix PUBLIC latency_sweep_core)

# The placement probe: prints the host and the cores it may run on; started under the launcher with a pair's
# placement words, one line per rank, before the pair is measured.
add_executable(latency-where src/where_main.cpp)
target_link_libraries(latency-where PRIVATE latency_sweep_matrix)
set_target_properties(latency-where PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
install(TARGETS latency-where RUNTIME DESTINATION bin)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The benchmark as built, plus a PMPI hook that logs where each rank of every job was allowed to run.
  add_executable(latency-placement-traced ${PROJECT_SOURCE_DIR}/src/mpi_latency.cpp tests/placement_trace.cpp)
  target_link_libraries(latency-placement-traced PRIVATE MPI::MPI_CXX)

  add_executable(latency_sweep_matrix_tests
    tests/test_node_list.cpp
    tests/test_placement.cpp
    tests/test_matrix_report.cpp
    tests/test_matrix_cores.cpp
    tests/test_matrix_resume.cpp
    tests/test_matrix_hosts.cpp
  )
  target_link_libraries(latency_sweep_matrix_tests PRIVATE latency_sweep_matrix GTest::gtest_main)
  target_compile_definitions(latency_sweep_matrix_tests PRIVATE
    LATENCY_SWEEP_BINARY="$<TARGET_FILE:latency-sweep>"
    TRACED_LATENCY="$<TARGET_FILE:latency-placement-traced>"
    MPIEXEC_EXECUTABLE_PATH="${MPIEXEC_EXECUTABLE}"
    MPIEXEC_PREFLAGS_TEXT="${MPIEXEC_PREFLAGS}"
    LATENCY_MPI_LIBRARY="${LATENCY_MPI}"
    TEST_HOSTS_SCRIPT="${PROJECT_SOURCE_DIR}/tests/cross_host/test_hosts.sh")
  add_dependencies(latency_sweep_matrix_tests latency latency-sweep latency-where latency-placement-traced)
  gtest_discover_tests(latency_sweep_matrix_tests TEST_PREFIX "matrix." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
endif()
