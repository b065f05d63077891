# quillnote_add_sample_app(<version>)
#
# Builds a sample product bundle, signed with the test signing identity, and its update package:
#   ${CMAKE_BINARY_DIR}/sample/<version>/Quillnote.app
#   ${CMAKE_BINARY_DIR}/sample/<version>/Quillnote.Html.Mac.qnpkg
# The package holds the bundle's content at its top level (Contents/...), as
# "ditto -c -k" makes it without --keepParent, so unpacking into "X.app.new" yields the
# bundle itself. Target quillnote_sample_packages builds every version added.
set(QUILLNOTE_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample
  CACHE INTERNAL "Where the sample product bundles and packages are built, one folder per version")
if(NOT TARGET quillnote_sample_packages)
  add_custom_target(quillnote_sample_packages ALL)
endif()

function(quillnote_add_sample_app version)
  string(REPLACE "." "_" id "${version}")
  set(out ${QUILLNOTE_SAMPLE_DIR}/${version})
  set(bundle ${out}/Quillnote.app)
  set(package ${out}/Quillnote.Html.Mac.qnpkg)
  set(app quillnote_sample_app_${id})

  add_executable(${app} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/main.cpp)
  target_compile_definitions(${app} PRIVATE QUILLNOTE_SAMPLE_VERSION="${version}")
  set_target_properties(${app} PROPERTIES
    OUTPUT_NAME Quillnote
    RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)

  add_custom_command(
    OUTPUT ${package}
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${bundle} -DVERSION=${version}
            -DTEMPLATE=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/AssembleBundle.cmake
    COMMAND $<TARGET_FILE:codesign> --sign ${QUILLNOTE_TEST_SIGNING_DIR}/identity.pem --force ${bundle}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${package}
    COMMAND $<TARGET_FILE:ditto> -c -k ${bundle} ${package}
    DEPENDS ${app} ditto codesign ${QUILLNOTE_TEST_SIGNING_DIR}/identity.pem
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/AssembleBundle.cmake
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in
    COMMENT "Packing sample Quillnote ${version}"
    VERBATIM)
  add_custom_target(quillnote_sample_package_${id} DEPENDS ${package})
  add_dependencies(quillnote_sample_packages quillnote_sample_package_${id})
endfunction()
