# vorla_layer(<folder> DEPS <targets...>): a static library of every .cpp in
# the folder (new files are picked up on the next build), with the project
# root on its include path so headers are included as "folder/file.h".
# A folder with no sources yet makes no library. The DEPS are linked once
# every folder has been added (vorla_link_layers), so a layer may name one
# that comes later: document loading and layout call each other.
function(vorla_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(vorla_${name} STATIC ${srcs})
  target_include_directories(vorla_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vorla_${name} PUBLIC Threads::Threads)
  # Other libraries are linked here, where their imported targets are seen.
  set(layers)
  foreach(d ${L_DEPS})
    if(d MATCHES "^vorla_")
      list(APPEND layers ${d})
    else()
      target_link_libraries(vorla_${name} PUBLIC ${d})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VORLA_LAYERS_MADE ${name})
  set_property(GLOBAL PROPERTY VORLA_LAYER_DEPS_${name} ${layers})
endfunction()

# Links each layer with those of its layer DEPS that exist (layers without
# sources are skipped).
function(vorla_link_layers)
  get_property(made GLOBAL PROPERTY VORLA_LAYERS_MADE)
  foreach(name ${made})
    # Layers that call each other are a cycle of static libraries: list it
    # often enough that every program's link resolves whatever it pulls in.
    set_property(TARGET vorla_${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
    get_property(deps GLOBAL PROPERTY VORLA_LAYER_DEPS_${name})
    foreach(d ${deps})
      if(TARGET ${d})
        target_link_libraries(vorla_${name} PUBLIC ${d})
      endif()
    endforeach()
  endforeach()
endfunction()
