# The host filter module and its stand-ins (32-bit configuration only).
#   module/libPLCORE.so        stand-in kernel library of the host toolkit
#   module/vorsel_filter.so    the filter module: the kit and the six exports
#   vorsel_host                stand-in host that loads the module at run time
# The module finds libPLCORE.so through the dynamic linker (its run path is
# its own folder), so a host can put its own in front with LD_PRELOAD.
set(QM_MODULE_DIR ${CMAKE_BINARY_DIR}/module)

add_library(PLCORE SHARED ${PROJECT_SOURCE_DIR}/host/plcore/qm_plcore.cpp)
target_include_directories(PLCORE PUBLIC ${PROJECT_SOURCE_DIR}/host/plcore)
set_target_properties(PLCORE PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${QM_MODULE_DIR}
  CXX_VISIBILITY_PRESET hidden)
target_link_options(PLCORE PRIVATE -Wl,--no-undefined)
qm_warnings(PLCORE)

file(GLOB QM_FILTER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/filter/*.cpp)

# The filter's own operations as a static library, for the tests that call
# them directly (level choice, error mapping).
add_library(qm_filter STATIC ${QM_FILTER_SOURCES})
target_include_directories(qm_filter PUBLIC ${PROJECT_SOURCE_DIR}/filter)
target_link_libraries(qm_filter PUBLIC qm_frontend PRIVATE PLCORE)
qm_warnings(qm_filter)

add_library(qm_filter_module SHARED ${QM_FILTER_SOURCES})
target_include_directories(qm_filter_module PRIVATE ${PROJECT_SOURCE_DIR}/filter)
target_link_libraries(qm_filter_module PRIVATE qm_frontend PLCORE)
set_target_properties(qm_filter_module PROPERTIES
  OUTPUT_NAME vorsel_filter
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${QM_MODULE_DIR}
  BUILD_RPATH "\$ORIGIN"
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/filter/exports.map)
# Only the six exports leave the module, whatever the kit declares.
target_link_options(qm_filter_module PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/filter/exports.map
  -Wl,--no-undefined)
qm_warnings(qm_filter_module)

find_package(ZLIB REQUIRED)
file(GLOB QM_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.cpp)
add_executable(qm_host ${QM_HOST_SOURCES})
target_include_directories(qm_host PRIVATE ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/filter)
target_link_libraries(qm_host PRIVATE ZLIB::ZLIB ${CMAKE_DL_LIBS})
target_compile_definitions(qm_host PRIVATE QM_DEFAULT_MODULE="${QM_MODULE_DIR}/vorsel_filter.so")
set_target_properties(qm_host PROPERTIES OUTPUT_NAME vorsel_host)
add_dependencies(qm_host qm_filter_module)
qm_warnings(qm_host)
