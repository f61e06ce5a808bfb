# Compiler settings shared by every target of the project.
# Scalar and vector variants of inner loops must agree bit for bit, so
# floating-point contraction is off and -ffast-math is never used.
set(SORVANE_WARNINGS -Wall -Wextra)
add_compile_options(-ffp-contract=off -fno-fast-math)

if(SORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SORVANE_SANITIZE must be empty, 'address' or 'thread'")
endif()
