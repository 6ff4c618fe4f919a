# The host filter module on its real platform, a 32-bit Windows DLL.
#   module/PLCORE.dll          stand-in kernel library of the host toolkit
#   module/vorsel_filter.dll   the filter module: the kit and the six exports
#   module/vorsel_host.exe     stand-in host that loads the module at run time
# The module imports PLCORE.dll's two calls by ordinal through an import
# library made from filter/PLCORE.def; the loader finds PLCORE.dll in the
# folder the host adds to the search path (its filters' folder).
set(QM_MODULE_DIR ${CMAKE_BINARY_DIR}/module)

find_program(QM_DLLTOOL ${QM_MINGW_PREFIX}-dlltool REQUIRED)
find_program(QM_OBJDUMP ${QM_MINGW_PREFIX}-objdump REQUIRED)

set(QM_PLCORE_IMPLIB ${CMAKE_BINARY_DIR}/libPLCORE_ordinals.a)
add_custom_command(OUTPUT ${QM_PLCORE_IMPLIB}
  COMMAND ${QM_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/filter/PLCORE.def
          --dllname PLCORE.dll --output-lib ${QM_PLCORE_IMPLIB}
  DEPENDS ${PROJECT_SOURCE_DIR}/filter/PLCORE.def
  COMMENT "Import library of PLCORE.dll (ordinals 282 and 283)")
add_custom_target(qm_plcore_implib DEPENDS ${QM_PLCORE_IMPLIB})
add_library(PLCORE_imports INTERFACE)
target_link_libraries(PLCORE_imports INTERFACE ${QM_PLCORE_IMPLIB})
target_include_directories(PLCORE_imports INTERFACE ${PROJECT_SOURCE_DIR}/host/plcore)
add_dependencies(PLCORE_imports qm_plcore_implib)

add_library(PLCORE SHARED ${PROJECT_SOURCE_DIR}/host/plcore/qm_plcore.cpp
                          ${PROJECT_SOURCE_DIR}/host/plcore/PLCORE.def)
target_include_directories(PLCORE PUBLIC ${PROJECT_SOURCE_DIR}/host/plcore)
set_target_properties(PLCORE PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${QM_MODULE_DIR})
qm_warnings(PLCORE)

file(GLOB QM_FILTER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/filter/*.cpp)

# The filter's own operations as a static library, for the tests that call
# them directly (level choice, error mapping).
add_library(qm_filter STATIC ${QM_FILTER_SOURCES})
target_include_directories(qm_filter PUBLIC ${PROJECT_SOURCE_DIR}/filter)
target_link_libraries(qm_filter PUBLIC qm_frontend PRIVATE PLCORE_imports)
qm_warnings(qm_filter)

add_library(qm_filter_module SHARED ${QM_FILTER_SOURCES} ${PROJECT_SOURCE_DIR}/filter/vorsel_filter.def)
target_include_directories(qm_filter_module PRIVATE ${PROJECT_SOURCE_DIR}/filter)
target_link_libraries(qm_filter_module PRIVATE qm_frontend PLCORE_imports)
set_target_properties(qm_filter_module PROPERTIES
  OUTPUT_NAME vorsel_filter
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${QM_MODULE_DIR})
qm_warnings(qm_filter_module)

# zlib linked in, as the C++ runtime is: the host needs no zlib1.dll.
find_library(QM_ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(QM_ZLIB_INCLUDE zlib.h REQUIRED)
file(GLOB QM_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.cpp)
add_executable(qm_host ${QM_HOST_SOURCES})
target_include_directories(qm_host PRIVATE ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/filter ${QM_ZLIB_INCLUDE})
target_link_libraries(qm_host PRIVATE ${QM_ZLIB_STATIC})
target_compile_definitions(qm_host PRIVATE QM_DEFAULT_MODULE="vorsel_filter.dll")
set_target_properties(qm_host PROPERTIES OUTPUT_NAME vorsel_host RUNTIME_OUTPUT_DIRECTORY ${QM_MODULE_DIR})
add_dependencies(qm_host qm_filter_module PLCORE)
qm_warnings(qm_host)
