# Lays out everything of the sample Quillnote.app but its executable, which the build
# writes into Contents/MacOS itself.
#   cmake -DBUNDLE=<path of Quillnote.app> -DVERSION=<x.y.z> -DTEMPLATE=<Info.plist.in> -P AssembleBundle.cmake
foreach(var BUNDLE VERSION TEMPLATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "AssembleBundle.cmake needs -D${var}=...")
  endif()
endforeach()

configure_file(${TEMPLATE} ${BUNDLE}/Contents/Info.plist @ONLY)
file(WRITE ${BUNDLE}/Contents/Resources/Quillnote.txt "Quillnote sample ${VERSION}\n")
# A framework-style version link, so that unpacking has a symbolic link to keep.
file(WRITE ${BUNDLE}/Contents/Frameworks/A/QuillnoteKit.txt "QuillnoteKit ${VERSION}\n")
file(CREATE_LINK A ${BUNDLE}/Contents/Frameworks/Current SYMBOLIC)
