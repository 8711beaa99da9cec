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
