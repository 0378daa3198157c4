# Tests of the module wrapper, the trace log and the failure texts.

# Fixture modules, written to the program folder like the real module, loaded by bare name.
function(token_access_fixture target source)
  add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/${source})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target})
  target_link_libraries(${target} PRIVATE veld_pkcs11_headers)
endfunction()
token_access_fixture(veldfix_no_entry no_entry_module.cpp)
token_access_fixture(veldfix_empty_list empty_list_module.cpp)
token_access_fixture(veldfix_error_list error_list_module.cpp)
token_access_fixture(veldfix_recording recording_module.cpp)

# A tiny catalogue, compiled at build time, proves that texts are translated at the call.
find_program(VELDA_MSGFMT msgfmt REQUIRED)
set(token_access_locale ${CMAKE_CURRENT_BINARY_DIR}/access_locale)
set(token_access_mo ${token_access_locale}/de/LC_MESSAGES/token_access_test.mo)
set(token_access_po ${CMAKE_CURRENT_LIST_DIR}/catalogue/token_access_test.de.po)
add_custom_command(
  OUTPUT ${token_access_mo}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${token_access_locale}/de/LC_MESSAGES
  COMMAND ${VELDA_MSGFMT} --check-format -o ${token_access_mo} ${token_access_po}
  DEPENDS ${token_access_po}
  VERBATIM)
add_custom_target(token_access_catalogue DEPENDS ${token_access_mo})

add_executable(token_access_tests
  ${CMAKE_CURRENT_LIST_DIR}/access_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veld_cryptoki_calls_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veld_cryptoki_bytes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veld_cryptoki_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veld_cryptoki_loading_test.cpp
)
target_include_directories(token_access_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The recording module is linked so that the test reads the very instance the wrapper loads.
target_link_libraries(token_access_tests PRIVATE token veldfix_recording test_memory_scan GTest::gtest)
target_compile_definitions(token_access_tests PRIVATE
  TOKEN_ACCESS_LOCALE_DIR="${token_access_locale}")
add_dependencies(token_access_tests token_access_catalogue
  veldfix_no_entry veldfix_empty_list veldfix_error_list)
gtest_discover_tests(token_access_tests DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES)

# Against the simulated module, once it is part of the build.
if(TARGET veldpkcs11)
  target_sources(token_access_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/veld_cryptoki_sim_test.cpp)
  target_link_libraries(token_access_tests PRIVATE sim_token)
  add_dependencies(token_access_tests veldpkcs11)
endif()
