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
