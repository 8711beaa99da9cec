# The suite runs side by side (ctest -j): the tests that start MPI jobs carry the label `mpi` (so that
# `ctest -LE mpi` runs the rest alone) and run on cores of their own, given by ctest's resource allocation and
# applied by tests/test_support/on_test_cores.sh under taskset. Included by the top-level CMakeLists.txt when the
# test suites are built.

set(LATENCY_ON_TEST_CORES "${PROJECT_SOURCE_DIR}/tests/test_support/on_test_cores.sh")

# ctest's resource file, one "cores" entry per CPU that ctest may run on, written each time ctest reads the tests
# (so that it fits the machine, or the taskset, it runs under); a resource file named on ctest's command line wins.
set(_test_cores_resources "${PROJECT_BINARY_DIR}/test_cores.json")
file(WRITE "${PROJECT_BINARY_DIR}/test_cores_resources.cmake"
     "execute_process(COMMAND \"${LATENCY_ON_TEST_CORES}\" --resources \"${_test_cores_resources}\"\n"
     "                RESULT_VARIABLE written)\n"
     "if(written EQUAL 0)\n"
     "  set(CTEST_RESOURCE_SPEC_FILE \"${_test_cores_resources}\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${PROJECT_BINARY_DIR}/test_cores_resources.cmake")

# Every test of TARGET is started through on_test_cores.sh (CROSSCOMPILING_EMULATOR is the one prefix that
# gtest_discover_tests puts before a test's command); a test that asked for no cores runs as it is.
function(start_tests_on_test_cores target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${LATENCY_ON_TEST_CORES}")
endfunction()

# The tests that gtest_discover_tests has named in the variable LIST_VARIABLE (its TEST_LIST), once ctest has
# read them, get CORES cores of their own, counted as as many of ctest's -j. Where fewer CPUs are usable they get
# them all, and a test that needs more skips itself, as it says. (A test of add_test takes RESOURCE_GROUPS
# "N,cores:1" and PROCESSORS N directly, and is started through LATENCY_ON_TEST_CORES; add_test_on_test_cores
# below adds one that gets no more cores than there are.)
function(give_tests_cores list_variable cores)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${list_variable}_cores.cmake")
  file(WRITE "${script}"
       "execute_process(COMMAND \"${LATENCY_ON_TEST_CORES}\" --count OUTPUT_VARIABLE usable\n"
       "                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE counted)\n"
       "set(cores ${cores})\n"
       "if(counted EQUAL 0 AND usable MATCHES \"^[1-9][0-9]*$\" AND usable LESS cores)\n"
       "  set(cores \${usable})\n"
       "endif()\n"
       "if(${list_variable})\n"
       "  set_tests_properties(\${${list_variable}} PROPERTIES RESOURCE_GROUPS \"\${cores},cores:1\"\n"
       "                      PROCESSORS \${cores})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Adds the test NAME, COMMAND... started through LATENCY_ON_TEST_CORES, on CORES cores of its own as
# give_tests_cores gives them (all where fewer are usable), with the test properties after PROPERTIES (one value
# each). It is added when ctest reads the tests, as the tests of gtest_discover_tests are, so that its cores are
# counted where it runs and its properties are set after it exists.
function(add_test_on_test_cores name cores)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "COMMAND;PROPERTIES")
  set(command "")
  foreach(word IN LISTS LATENCY_ON_TEST_CORES arg_COMMAND)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(properties "")
  foreach(word IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_test.cmake")
  string(CONCAT content "add_test([==[${name}]==]${command})\n"
         "set_tests_properties([==[${name}]==] PROPERTIES${properties})\n" "set(${name}_test [==[${name}]==])\n")
  file(GENERATE OUTPUT "${script}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  give_tests_cores(${name}_test ${cores})
endfunction()
