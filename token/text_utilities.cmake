# Text, flag and validation utilities; random PINs and PIN scrambling.
target_sources(token PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/text_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_pin.cpp
)
