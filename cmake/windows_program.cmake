# What makes fcdoc2html.exe a proper Windows program: an embedded manifest,
# version information, the static C++ runtime with MSVC (no VCRUNTIME DLL to
# ship), and the system libraries the platform layer calls.

# Read when each target is made, so this file is included before any target.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")

if(WIN32)
  enable_language(RC)
endif()

# Adds the resources to the executable `program` and the libraries to the
# front-end library `app`.
function(fcdoc_windows_program program app)
  if(NOT WIN32)
    return()
  endif()
  target_link_libraries(${app} PUBLIC shell32)
  set(manifest ${PROJECT_SOURCE_DIR}/app/fcdoc2html.manifest)
  if(MSVC)
    # The MSVC linker makes a manifest of its own and merges listed ones in.
    set(FCDOC_MANIFEST_RESOURCE "")
    target_sources(${program} PRIVATE ${manifest})
  else()
    # 1 is the manifest of a process, 24 the manifest resource type.
    set(FCDOC_MANIFEST_RESOURCE "1 24 \"${manifest}\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/app/fcdoc2html.rc.in ${PROJECT_BINARY_DIR}/fcdoc2html.rc @ONLY)
  target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/fcdoc2html.rc)
  set_property(SOURCE ${PROJECT_BINARY_DIR}/fcdoc2html.rc APPEND PROPERTY OBJECT_DEPENDS ${manifest})
endfunction()
