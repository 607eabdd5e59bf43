# The velmora executable: the desktop client on the GTK backend, written into the bundle directory
# next to its resources.
if(TARGET velmora_gtk AND TARGET velmora_context AND NOT TARGET velmora
    AND EXISTS ${VELMORA_SRC}/lib/main.cpp)
  add_executable(velmora ${VELMORA_SRC}/lib/main.cpp)
  target_link_libraries(velmora PRIVATE velmora_core velmora_context velmora_gtk)
  set_target_properties(velmora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bundle)
endif()
