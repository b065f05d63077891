# quillnote_add_signing_identity(<target> OUTPUT_DIRECTORY <dir> ORGANIZATIONAL_UNIT <unit>
#     [ISSUER <dir>] [EXTENDED_KEY_USAGE <usage>])
#
# Makes a signing identity for tests and demos with the openssl program, once per build tree:
#   <dir>/anchor.pem       a certificate authority of its own (left out when ISSUER is given)
#   <dir>/anchor-key.pem   its private key
#   <dir>/identity.pem     the signing certificate (subject O=Thornvale Limited, OU=<unit>),
#                          its private key and the authority's certificate: what codesign -s takes
# ISSUER names the folder of another identity whose authority issues this one's certificate.
# EXTENDED_KEY_USAGE defaults to codeSigning. Target <target> builds the files.
include_guard(GLOBAL)

find_program(QUILLNOTE_OPENSSL openssl REQUIRED)

function(quillnote_add_signing_identity target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY;ORGANIZATIONAL_UNIT;ISSUER;EXTENDED_KEY_USAGE" "" ${ARGN})
  foreach(required OUTPUT_DIRECTORY ORGANIZATIONAL_UNIT)
    if(NOT ARG_${required})
      message(FATAL_ERROR "quillnote_add_signing_identity(${target}): ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_EXTENDED_KEY_USAGE)
    set(ARG_EXTENDED_KEY_USAGE codeSigning)
  endif()

  set(outputs ${ARG_OUTPUT_DIRECTORY}/identity.pem)
  set(depends ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MakeSigningIdentity.cmake)
  if(ARG_ISSUER)
    list(APPEND depends ${ARG_ISSUER}/anchor.pem ${ARG_ISSUER}/anchor-key.pem)
  else()
    set(ARG_ISSUER ${ARG_OUTPUT_DIRECTORY})
    list(APPEND outputs ${ARG_OUTPUT_DIRECTORY}/anchor.pem ${ARG_OUTPUT_DIRECTORY}/anchor-key.pem)
  endif()

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DOPENSSL=${QUILLNOTE_OPENSSL} -DOUT=${ARG_OUTPUT_DIRECTORY}
            -DISSUER=${ARG_ISSUER} -DUNIT=${ARG_ORGANIZATIONAL_UNIT} -DUSAGE=${ARG_EXTENDED_KEY_USAGE}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MakeSigningIdentity.cmake
    DEPENDS ${depends}
    COMMENT "Making the signing identity ${target}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
