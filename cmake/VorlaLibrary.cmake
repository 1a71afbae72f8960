# vorla_layer(<folder> DEPS <targets...>): a static library of every .cpp in
# the folder (new files are picked up on the next build), with the project
# root on its include path so headers are included as "folder/file.h".
function(vorla_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(vorla_${name} STATIC ${srcs})
  target_include_directories(vorla_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vorla_${name} PUBLIC ${L_DEPS} Threads::Threads)
endfunction()
