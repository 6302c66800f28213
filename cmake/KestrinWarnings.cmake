# Warnings on everywhere; the build stays free of them.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Asserts (assert, Q_ASSERT, Qt's own in its headers, the index lock's owner
# checks) kept in an optimised build, so that every test area's tests check
# the invariants without a second, sanitized build. Off for the builds
# people run and measure.
if(KESTRIN_ASSERTS)
    add_compile_options(-UNDEBUG -DQT_FORCE_ASSERTS)
endif()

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
