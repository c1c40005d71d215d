# Warnings and sanitizers shared by every target of the project.
add_library(padloom_options INTERFACE)
add_library(padloom::options ALIAS padloom_options)
target_compile_options(padloom_options INTERFACE -Wall -Wextra -Wpedantic)
if(PADLOOM_WERROR)
  target_compile_options(padloom_options INTERFACE -Werror)
endif()
if(PADLOOM_SANITIZE)
  target_compile_options(padloom_options INTERFACE -fsanitize=${PADLOOM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(padloom_options INTERFACE -fsanitize=${PADLOOM_SANITIZE})
  target_compile_definitions(padloom_options INTERFACE PADLOOM_SANITIZED=1)
endif()
if(PADLOOM_FUZZ)
  # Coverage instrumentation for everything the harnesses link; the harnesses themselves
  # add the libFuzzer driver (fuzz/CMakeLists.txt).
  target_compile_options(padloom_options INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  target_link_options(padloom_options INTERFACE -fsanitize=address)
endif()

# Collects the sources of one layer: every .cpp in the folder except the ones listed.
function(padloom_sources out dir)
  file(GLOB _all CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(_skip IN LISTS ARGN)
    list(FILTER _all EXCLUDE REGEX "/${_skip}$")
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# Gives TARGET an include root that holds its own layer's folder and nothing else. A target sees
# the folders of the layers it links (their roots travel with them), so a header of a layer
# above it cannot be found and an include that runs back up fails to build.
function(padloom_layer target scope layer)
  set(_root ${CMAKE_BINARY_DIR}/layers/${layer})
  if(NOT EXISTS ${_root}/${layer})
    file(MAKE_DIRECTORY ${_root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${_root}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${_root})
endfunction()
