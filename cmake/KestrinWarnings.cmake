# Warnings on everywhere; the build stays free of them.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KESTRIN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # The checks' static data holds millions of pointers; in a position-independent
    # program the loader relocates each one at every start, which doubled the
    # time and memory of each of the thousands of processes the tests start.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

if(KESTRIN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address)
endif()
