# quillnote_add_app_bundle(<target>
#     BUNDLE_NAME <name.app> EXECUTABLE_NAME <name> IDENTIFIER <id> VERSION <version>
#     [ICON <file.icns>] [HELPERS <targets...>] [RESOURCES <files...>] [OUTPUT_DIRECTORY <dir>])
#
# Lays out an application bundle after every build of <target>:
#   <OUTPUT_DIRECTORY>/<BUNDLE_NAME>/Contents/Info.plist
#                                   /Contents/MacOS/<EXECUTABLE_NAME>   (copy of <target>)
#                                   /Contents/Resources/<icon file>     (CFBundleIconFile)
#                                   /Contents/Resources/<resource files> (copies of RESOURCES)
#                                   /Contents/Helpers/<helper files>    (copies of HELPERS)
# OUTPUT_DIRECTORY defaults to CMAKE_BINARY_DIR, ICON to our App.icns. The work is done by the
# target <target>_bundle, built with ALL.
include_guard(GLOBAL)

set(QUILLNOTE_DEFAULT_APP_ICON "${CMAKE_CURRENT_LIST_DIR}/resources/App.icns"
    CACHE INTERNAL "Icon used by bundles that name none")

function(_quillnote_plist_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quillnote_add_app_bundle target)
  cmake_parse_arguments(ARG "" "BUNDLE_NAME;EXECUTABLE_NAME;IDENTIFIER;VERSION;ICON;OUTPUT_DIRECTORY"
                        "HELPERS;RESOURCES" ${ARGN})
  foreach(required BUNDLE_NAME EXECUTABLE_NAME IDENTIFIER VERSION)
    if(NOT ARG_${required})
      message(FATAL_ERROR "quillnote_add_app_bundle(${target}): ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_BUNDLE_NAME MATCHES "\\.app$")
    message(FATAL_ERROR "quillnote_add_app_bundle(${target}): BUNDLE_NAME must end in .app")
  endif()
  if(NOT ARG_ICON)
    set(ARG_ICON "${QUILLNOTE_DEFAULT_APP_ICON}")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  endif()

  set(bundle "${ARG_OUTPUT_DIRECTORY}/${ARG_BUNDLE_NAME}")
  get_filename_component(icon_file "${ARG_ICON}" NAME)
  get_filename_component(icon_name "${ARG_ICON}" NAME_WE)
  string(REGEX REPLACE "\\.app$" "" short_name "${ARG_BUNDLE_NAME}")

  _quillnote_plist_escape(PLIST_EXECUTABLE "${ARG_EXECUTABLE_NAME}")
  _quillnote_plist_escape(PLIST_IDENTIFIER "${ARG_IDENTIFIER}")
  _quillnote_plist_escape(PLIST_NAME "${short_name}")
  _quillnote_plist_escape(PLIST_VERSION "${ARG_VERSION}")
  _quillnote_plist_escape(PLIST_ICON "${icon_name}")
  set(plist "${CMAKE_CURRENT_BINARY_DIR}/${target}.Info.plist")
  file(CONFIGURE OUTPUT "${plist}" @ONLY CONTENT [[<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>en</string>
	<key>CFBundleExecutable</key>
	<string>@PLIST_EXECUTABLE@</string>
	<key>CFBundleIconFile</key>
	<string>@PLIST_ICON@</string>
	<key>CFBundleIdentifier</key>
	<string>@PLIST_IDENTIFIER@</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>@PLIST_NAME@</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>@PLIST_VERSION@</string>
	<key>CFBundleVersion</key>
	<string>@PLIST_VERSION@</string>
</dict>
</plist>
]])

  set(helper_commands)
  if(ARG_HELPERS)
    list(APPEND helper_commands COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/Contents/Helpers")
    foreach(helper IN LISTS ARG_HELPERS)
      list(APPEND helper_commands
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${helper}>"
                "${bundle}/Contents/Helpers/$<TARGET_FILE_NAME:${helper}>")
    endforeach()
  endif()

  set(resource_commands)
  foreach(resource IN LISTS ARG_RESOURCES)
    get_filename_component(resource_name "${resource}" NAME)
    list(APPEND resource_commands
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${resource}" "${bundle}/Contents/Resources/${resource_name}")
  endforeach()

  add_custom_target(${target}_bundle ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/Contents/MacOS" "${bundle}/Contents/Resources"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${plist}" "${bundle}/Contents/Info.plist"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${target}>"
            "${bundle}/Contents/MacOS/${ARG_EXECUTABLE_NAME}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${ARG_ICON}" "${bundle}/Contents/Resources/${icon_file}"
    ${resource_commands}
    ${helper_commands}
    DEPENDS "${plist}" "${ARG_ICON}" ${ARG_RESOURCES}
    COMMENT "Laying out ${ARG_BUNDLE_NAME}"
    VERBATIM)
  add_dependencies(${target}_bundle ${target} ${ARG_HELPERS})
  set_property(TARGET ${target} PROPERTY QUILLNOTE_BUNDLE_PATH "${bundle}")
endfunction()
