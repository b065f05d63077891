# Makes one signing identity; see SigningIdentity.cmake.
#   cmake -DOPENSSL=<openssl> -DOUT=<dir> -DISSUER=<dir> -DUNIT=<OU> -DUSAGE=<extendedKeyUsage>
#         -P MakeSigningIdentity.cmake
# When ISSUER is OUT, the authority is made first.
foreach(var OPENSSL OUT ISSUER UNIT USAGE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "MakeSigningIdentity.cmake needs -D${var}=...")
  endif()
endforeach()

function(run_openssl)
  execute_process(COMMAND ${OPENSSL} ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${errors}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${OUT})
set(days 7300)
set(curve -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)

if(ISSUER STREQUAL OUT)
  run_openssl(req -x509 ${curve} -keyout ${OUT}/anchor-key.pem -out ${OUT}/anchor.pem -days ${days}
              -subj "/O=Thornvale Limited/CN=Quillnote Test Code Signing Authority"
              -addext "basicConstraints=critical,CA:TRUE"
              -addext "keyUsage=critical,keyCertSign,cRLSign")
endif()

set(work ${OUT}/work)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/extensions.cnf
  "basicConstraints=critical,CA:FALSE\n"
  "keyUsage=critical,digitalSignature\n"
  "extendedKeyUsage=critical,${USAGE}\n")
string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef serial)
run_openssl(req -new ${curve} -keyout ${work}/key.pem -out ${work}/request.pem
            -subj "/O=Thornvale Limited/OU=${UNIT}/CN=Quillnote Test Signing")
run_openssl(x509 -req -in ${work}/request.pem -CA ${ISSUER}/anchor.pem -CAkey ${ISSUER}/anchor-key.pem
            -set_serial 0x1${serial} -days ${days} -extfile ${work}/extensions.cnf -out ${work}/certificate.pem)

file(READ ${work}/certificate.pem certificate)
file(READ ${work}/key.pem key)
file(READ ${ISSUER}/anchor.pem anchor)
file(WRITE ${OUT}/identity.pem "${certificate}${key}${anchor}")
file(REMOVE_RECURSE ${work})
