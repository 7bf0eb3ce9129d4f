# cmake -P: the cycle finder of the configure-time check, on small graphs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VistraLinkGraph.cmake)

function(expect_cycle name expected)
  vistra_link_cycle(_found ${ARGN})
  list(SORT _found)
  if(NOT "${_found}" STREQUAL "${expected}")
    message(FATAL_ERROR "${name}: found '${_found}', expected '${expected}'")
  endif()
endfunction()

# The layers as they are: a chain and a diamond, no cycle.
set(VISTRA_LINKS_view_render task_queue browse image app basic_lib)
set(VISTRA_LINKS_browse image task_queue app basic_lib)
set(VISTRA_LINKS_image imaging app task_queue basic_lib)
set(VISTRA_LINKS_ipc task_queue app basic_lib)
set(VISTRA_LINKS_task_queue basic_lib)
set(VISTRA_LINKS_imaging basic_lib)
set(VISTRA_LINKS_app basic_lib)
set(VISTRA_LINKS_basic_lib "")
set(_layers view_render browse image ipc task_queue imaging app basic_lib)
expect_cycle("layers" "" ${_layers})

# image -> view_render -> image, with browse hanging on the cycle and ipc below it.
set(VISTRA_LINKS_image imaging app view_render basic_lib)
set(VISTRA_LINKS_browse view_render image app basic_lib)
set(VISTRA_LINKS_view_render browse image app basic_lib)
expect_cycle("image and view_render" "browse;image;view_render" ${_layers})

# A library that links itself.
set(VISTRA_LINKS_a a b)
set(VISTRA_LINKS_b "")
expect_cycle("self" "a" a b)

# Two cycles joined by a chain: the chain lies between them and stays in the answer.
set(VISTRA_LINKS_a b)
set(VISTRA_LINKS_b a c)
set(VISTRA_LINKS_c d)
set(VISTRA_LINKS_d e)
set(VISTRA_LINKS_e d)
expect_cycle("two cycles" "a;b;c;d;e" a b c d e)
message(STATUS "link graph checks passed")
