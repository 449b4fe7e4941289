# Compiler flags shared by every target of the tree.
# Records are brace-initialised with only the fields that matter; the rest have defaults.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
                    -Wno-missing-field-initializers)
if(VQ_WERROR)
  add_compile_options(-Werror)
endif()
# The fuzz targets always run under the sanitizers. The libraries only get libFuzzer's coverage
# hooks (fuzzer-no-link); libFuzzer itself is linked into the fuzz_* programs. A sanitizer
# report stops the program, so the suite and the fuzzer both see it as a failure.
if(VQ_SANITIZE OR VQ_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VQ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
