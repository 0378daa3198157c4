# Tests of the text, flag and validation utilities, random PINs and PIN scrambling.

# A fresh process per run, for the per-process scramble key.
add_executable(token_scramble_probe ${CMAKE_CURRENT_LIST_DIR}/scramble_probe.cpp)
target_link_libraries(token_scramble_probe PRIVATE token OpenSSL::Crypto)

add_executable(token_text_tests
  ${CMAKE_CURRENT_LIST_DIR}/text_utils_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_pin_test.cpp
)
target_include_directories(token_text_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(token_text_tests PRIVATE token OpenSSL::Crypto GTest::gtest_main)
target_compile_definitions(token_text_tests PRIVATE
  SCRAMBLE_PROBE_PATH="$<TARGET_FILE:token_scramble_probe>")
add_dependencies(token_text_tests token_scramble_probe)

# A locale with a decimal comma, compiled into the build tree, for the version format test.
find_program(TOKEN_TEXT_LOCALEDEF localedef)
if(TOKEN_TEXT_LOCALEDEF)
  set(token_text_locales ${CMAKE_CURRENT_BINARY_DIR}/text_locales)
  add_custom_command(
    OUTPUT ${token_text_locales}/de_DE.UTF-8/LC_NUMERIC
    COMMAND ${CMAKE_COMMAND} -E make_directory ${token_text_locales}
    # localedef reports warnings of the source locale with a non-zero code; the file decides.
    COMMAND sh -c "'${TOKEN_TEXT_LOCALEDEF}' -c -i de_DE -f UTF-8 '${token_text_locales}/de_DE.UTF-8' >/dev/null 2>&1 || test -s '${token_text_locales}/de_DE.UTF-8/LC_NUMERIC'"
    COMMENT "Compiling a decimal-comma locale for token_text_tests"
    VERBATIM)
  add_custom_target(token_text_test_locale DEPENDS ${token_text_locales}/de_DE.UTF-8/LC_NUMERIC)
  add_dependencies(token_text_tests token_text_test_locale)
  target_compile_definitions(token_text_tests PRIVATE TEXT_TEST_LOCALE_DIR="${token_text_locales}")
endif()

gtest_discover_tests(token_text_tests)
