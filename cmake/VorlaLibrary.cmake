# vorla_layer(<folder> DEPS <targets...>): a static library of every .cpp in
# the folder (new files are picked up on the next build), with the project
# root on its include path so headers are included as "folder/file.h".
# A folder with no sources yet makes no library. A layer names only layers
# below it (scripts/check-layers keeps the includes that way), so the static
# libraries form no circle and each link line lists every layer once.
function(vorla_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(vorla_${name} STATIC ${srcs})
  target_include_directories(vorla_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vorla_${name} PUBLIC Threads::Threads)
  foreach(d ${L_DEPS})
    if(d MATCHES "^vorla_" AND NOT TARGET ${d})
      continue()  # a lower layer with no sources yet
    endif()
    target_link_libraries(vorla_${name} PUBLIC ${d})
  endforeach()
endfunction()
