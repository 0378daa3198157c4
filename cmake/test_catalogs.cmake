# Test catalogues: a .po file compiled with msgfmt into `output` before `target` is built.
find_program(VELDA_MSGFMT msgfmt REQUIRED)

function(velda_test_catalog target po output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${VELDA_MSGFMT} -o ${output} ${po}
    DEPENDS ${po}
    VERBATIM)
  string(MD5 tag ${output})
  add_custom_target(${target}_catalog_${tag} DEPENDS ${output})
  add_dependencies(${target} ${target}_catalog_${tag})
endfunction()
