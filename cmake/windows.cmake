# The Windows build, cross-compiled with MinGW-w64 (preset windows, tool chain
# cmake/mingw-w64.cmake): the OS layer with its Windows implementations, the workspace units that
# stand on it without the network (paths and logs, provisioning and reset, locale and texts, git
# and snapshots, preparation, port freeing) and their test executable with the program's Windows
# resources, run under Wine by scripts/test.sh.
#
# Not built: the desktop backend (windows, web views, tray), which needs the WebView2 SDK, and so
# no velmora.exe.

# Windows headers without their rarely used parts and without the min/max macros; every call
# names its W (UTF-16) function.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 FMT_HEADER_ONLY)

# fmt and nlohmann-json are used header-only from the host's packages. Only their own directories
# are copied into the build, so no other host header reaches the cross compiler.
set(VELMORA_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/host-headers)
foreach(library fmt nlohmann)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} missing: run scripts/setup.sh")
  endif()
  file(COPY /usr/include/${library} DESTINATION ${VELMORA_WINDOWS_INCLUDE})
endforeach()
add_library(velmora_host_headers INTERFACE)
target_include_directories(velmora_host_headers SYSTEM INTERFACE ${VELMORA_WINDOWS_INCLUDE})
add_library(fmt::fmt ALIAS velmora_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS velmora_host_headers)

# GoogleTest from its sources (Debian's libgtest-dev ships them), built by the cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

enable_testing()

set(VELMORA_SRC ${CMAKE_CURRENT_SOURCE_DIR}/src)

# The parts of the platform seam that the workspace units use: the application handle, fatal
# errors and the state records; no backend.
add_library(velmora_platform STATIC
  ${VELMORA_SRC}/platform/app.cpp
  ${VELMORA_SRC}/platform/fatal.cpp
  ${VELMORA_SRC}/platform/url.cpp
)
target_include_directories(velmora_platform PUBLIC ${VELMORA_SRC})
target_link_libraries(velmora_platform PUBLIC fmt::fmt nlohmann_json::nlohmann_json)

add_subdirectory(src/os)

# Every workspace unit except those that make health requests (libcurl, which this tool chain
# lacks) or stand on one that does: the health check, the service processes (stop_services pings
# both services), the supervisor, the rollback worker and the reset command. With them the shell
# helpers that the front-end build reports its progress through, and the service record whose start
# generation they check.
file(GLOB VELMORA_WORKSPACE_WINDOWS_SOURCES CONFIGURE_DEPENDS ${VELMORA_SRC}/workspace/*.cpp)
foreach(needs_curl health service_processes supervisor rollback reset_command)
  list(REMOVE_ITEM VELMORA_WORKSPACE_WINDOWS_SOURCES ${VELMORA_SRC}/workspace/${needs_curl}.cpp)
endforeach()
add_library(velmora_workspace_windows STATIC
  ${VELMORA_WORKSPACE_WINDOWS_SOURCES}
  ${VELMORA_SRC}/lib/windows.cpp
  ${VELMORA_SRC}/lib/scripts.cpp
  ${VELMORA_SRC}/lib/status.cpp
  ${VELMORA_SRC}/state/service_state.cpp
)
target_link_libraries(velmora_workspace_windows PUBLIC velmora_os velmora_platform)

add_subdirectory(tests/windows)
