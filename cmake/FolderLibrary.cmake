# tavro_folder_library(NAME [EXCLUDE file...] [DEPS lib...])
# One library per folder, from every .cpp file in it (a program's main.cpp is excluded by
# the caller). A folder without sources yet becomes an interface library.
function(tavro_folder_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${TAVRO_PRODUCTION_FLAGS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tavro_test_folder(NAME [DEPS lib...]): one GoogleTest executable from the folder's .cpp
# files. The tests find the built programs through TAVRO_EXE and OBNOV_EXE.
function(tavro_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TAVRO_EXE="$<TARGET_FILE:tavro>" OBNOV_EXE="$<TARGET_FILE:obnov>"
    SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} tavro obnov)
  # Every parameterised case has a name of its own (a name generator); without
  # NO_PRETTY_VALUES the printed parameter would be glued to it, a byte dump for a struct.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
endfunction()
