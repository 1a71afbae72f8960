# vorla_add_test_suites(<target> LABEL <label> TIMEOUT <s> [WEIGHT <n>]
#                       ENVIRONMENT <k=v>...):
# one ctest test per GoogleTest suite of the program, named <label>.<suite>,
# that runs the suite's cases in one process. A suite's shared set-up (the
# peers its SetUpTestSuite starts, a test CA) is made once for its cases, and
# a run starts a few hundred processes rather than one per case. The suites
# are listed when ctest starts, so a new case needs no new configure. A
# suite's cost is its number of cases times WEIGHT (what one case of the
# program takes, roughly): ctest starts the costly ones first, so that no
# long suite is left to run alone at the end.
function(vorla_add_test_suites target)
  cmake_parse_arguments(S "" "LABEL;TIMEOUT;WEIGHT" "ENVIRONMENT" ${ARGN})
  if(NOT S_WEIGHT)
    set(S_WEIGHT 1)
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(env_args "")
  foreach(e ${S_ENVIRONMENT})
    string(APPEND env_args " [==[${e}]==]")
  endforeach()
  file(GENERATE OUTPUT ${list_file} CONTENT "
set(program [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${program}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
  return()
endif()
execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -E env ASAN_OPTIONS=detect_leaks=0 \"\${program}\" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  add_test([==[${target}_LIST_FAILED]==] \"\${program}\" --gtest_list_tests)
  return()
endif()
string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
set(suites)
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot at the start (then perhaps a
  # comment on its type parameter); its cases' lines are indented.
  if(line MATCHES \"^([^ #][^ ]*)\\\\.\")
    set(suite \"\${CMAKE_MATCH_1}\")
    list(APPEND suites \"\${suite}\")
    set(\"cases_\${suite}\" 0)
  elseif(line MATCHES \"^  [^ ]\" AND DEFINED suite)
    math(EXPR \"cases_\${suite}\" \"\${cases_\${suite}} + ${S_WEIGHT}\")
  endif()
endforeach()
foreach(suite IN LISTS suites)
  add_test(\"${S_LABEL}.\${suite}\" \"\${program}\" \"--gtest_filter=\${suite}.*\")
  set_tests_properties(\"${S_LABEL}.\${suite}\" PROPERTIES LABELS [==[${S_LABEL}]==] TIMEOUT ${S_TIMEOUT}
                       COST \"\${cases_\${suite}}\" WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                       ENVIRONMENT${env_args})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${list_file})
endfunction()
