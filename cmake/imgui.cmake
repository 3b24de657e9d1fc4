# Dear ImGui from Debian's libimgui-dev, with its SDL2 and SDL_Renderer
# backends (shipped as sources only) compiled into the core library.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_path(ORVEX_IMGUI_BACKENDS imgui_impl_sdlrenderer.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends
  DOC "Folder of the Dear ImGui backend sources")
if(NOT ORVEX_IMGUI_BACKENDS)
  message(FATAL_ERROR "Dear ImGui's SDL backend sources were not found (install libimgui-dev)")
endif()
find_path(ORVEX_IMGUI_BACKEND_HEADERS imgui_impl_sdlrenderer.h
  HINTS ${IMGUI_INCLUDE_DIRS} PATH_SUFFIXES backends
  PATHS /usr/include/imgui/backends)

set(ORVEX_IMGUI_BACKEND_SOURCES
  ${ORVEX_IMGUI_BACKENDS}/imgui_impl_sdl.cpp
  ${ORVEX_IMGUI_BACKENDS}/imgui_impl_sdlrenderer.cpp)
# Third-party code: built as it comes, without our warnings.
set_source_files_properties(${ORVEX_IMGUI_BACKEND_SOURCES} PROPERTIES COMPILE_OPTIONS "-w")
target_sources(orvex_core PRIVATE ${ORVEX_IMGUI_BACKEND_SOURCES})
target_include_directories(orvex_core PRIVATE ${ORVEX_IMGUI_BACKEND_HEADERS})
target_link_libraries(orvex_core PUBLIC PkgConfig::IMGUI)
