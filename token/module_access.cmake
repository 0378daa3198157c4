# The module wrapper, its trace log and the return-code and failure texts.
target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/test_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cryptoki_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veld_cryptoki.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
)
