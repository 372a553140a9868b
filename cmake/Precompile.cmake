# The JSON library, CLI11 and GoogleTest are large headers that most files of
# the tools and of the tests include: with this on, each target parses them
# once instead of once per file. Off by default because clang-tidy cannot read
# GCC's precompiled headers; ./dev test turns it on in the trees nobody runs
# clang-tidy on.
option(FIELDLINK_PCH "precompile the large third-party headers" OFF)

function(fieldlink_precompile target)
  if(FIELDLINK_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
