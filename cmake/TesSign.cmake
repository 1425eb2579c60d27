# Signs one file in place and checks the signature (script mode):
#   cmake -DTES_SIGN_SETTINGS=<settings.cmake> -DTES_SIGN_FILE=<file> -P TesSign.cmake
# The settings come from TesSigning.cmake. SHA-256, the signing time from
# the commit (TesSourceDate.cmake), so that the key holder's second build of
# one commit gives the same bytes; a timestamp server only when configured.
# The signed file replaces the original only once its signature checks out
# against the certificates of the PKCS#12 file.
cmake_minimum_required(VERSION 3.25)
include(${TES_SIGN_SETTINGS})
include(${CMAKE_CURRENT_LIST_DIR}/TesSourceDate.cmake)
tes_source_date_epoch(epoch ${TES_SOURCE_DIR})

set(signed "${TES_SIGN_FILE}.signed")
file(REMOVE "${signed}")
set(timestamp)
if(TES_SIGN_TIMESTAMP_URL)
  set(timestamp -ts ${TES_SIGN_TIMESTAMP_URL})
endif()
execute_process(COMMAND ${TES_OSSLSIGNCODE} sign -pkcs12 ${TES_SIGN_PKCS12}
                        -readpass ${TES_SIGN_PASSWORD_FILE} -h sha256
                        -n ${TES_SIGN_DESCRIPTION} -i ${TES_SIGN_URL} -time ${epoch}
                        ${timestamp} -in ${TES_SIGN_FILE} -out ${signed}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "Signing ${TES_SIGN_FILE} failed:\n${output}")
endif()
execute_process(COMMAND ${TES_OSSLSIGNCODE} verify -CAfile ${TES_SIGN_CERTIFICATES}
                        -in ${signed}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "The signature just made on ${TES_SIGN_FILE} does not check out:\n"
                      "${output}")
endif()
file(RENAME "${signed}" "${TES_SIGN_FILE}")
