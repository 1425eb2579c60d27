# Code signing of what ships (Windows builds), when a certificate is given:
#   -DTES_SIGN_PKCS12=<file.p12>          the code-signing certificate and key
#   -DTES_SIGN_PASSWORD_FILE=<file>       its password, the first line of the
#                                         file (never on a command line, where
#                                         other users see it)
#   -DTES_SIGN_TIMESTAMP_URL=<url>        optional: an RFC 3161 timestamp server
# The deliverables are signed as they are built (TesDeliverable.cmake), the
# uninstaller and the setup program as makensis writes them
# (NSIS.template.in). Each signature is checked against the certificates of
# the PKCS#12 file right after it is made. Without TES_SIGN_PKCS12 nothing is
# signed.
set(TES_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and key")
set(TES_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the PKCS#12 file's password")
set(TES_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the signatures (optional)")

set(TES_SIGN_SETTINGS "")
set(TES_SIGN_COMMENT "")
if(TES_SIGN_PKCS12)
  if(NOT EXISTS "${TES_SIGN_PKCS12}")
    message(FATAL_ERROR "TES_SIGN_PKCS12: no such file ${TES_SIGN_PKCS12}")
  endif()
  if(NOT TES_SIGN_PASSWORD_FILE OR NOT EXISTS "${TES_SIGN_PASSWORD_FILE}")
    message(FATAL_ERROR "TES_SIGN_PKCS12 is set, but TES_SIGN_PASSWORD_FILE names no file "
                        "(\"${TES_SIGN_PASSWORD_FILE}\"): give the file whose first line is "
                        "the certificate's password")
  endif()
  if(TES_SIGN_TIMESTAMP_URL AND NOT TES_SIGN_TIMESTAMP_URL MATCHES "^https?://[^\"\\ ]+$")
    message(FATAL_ERROR "TES_SIGN_TIMESTAMP_URL \"${TES_SIGN_TIMESTAMP_URL}\" is not a web "
                        "address (http:// or https://, without spaces, quotes or backslashes)")
  endif()
  find_program(TES_OSSLSIGNCODE osslsigncode REQUIRED)
  find_program(TES_OPENSSL openssl REQUIRED)
  # The certificates of the PKCS#12 file (no key): what each new signature is
  # checked against. Opening it here also tells a wrong password at once.
  set(certificates ${CMAKE_BINARY_DIR}/signing/certificates.pem)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/signing)
  execute_process(COMMAND ${TES_OPENSSL} pkcs12 -in ${TES_SIGN_PKCS12} -nokeys
                          -passin file:${TES_SIGN_PASSWORD_FILE} -out ${certificates}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "TES_SIGN_PKCS12 ${TES_SIGN_PKCS12} could not be opened with the "
                        "password in TES_SIGN_PASSWORD_FILE:\n${error}")
  endif()
  set(TES_SIGN_SETTINGS ${CMAKE_BINARY_DIR}/signing/settings.cmake)
  file(WRITE ${TES_SIGN_SETTINGS}
       "# Written by cmake/TesSigning.cmake; read by cmake/TesSign.cmake.\n"
       "set(TES_OSSLSIGNCODE [==[${TES_OSSLSIGNCODE}]==])\n"
       "set(TES_SIGN_PKCS12 [==[${TES_SIGN_PKCS12}]==])\n"
       "set(TES_SIGN_PASSWORD_FILE [==[${TES_SIGN_PASSWORD_FILE}]==])\n"
       "set(TES_SIGN_TIMESTAMP_URL [==[${TES_SIGN_TIMESTAMP_URL}]==])\n"
       "set(TES_SIGN_CERTIFICATES [==[${certificates}]==])\n"
       "set(TES_SIGN_DESCRIPTION [==[${TES_PRODUCT_NAME} HotSync Conduit]==])\n"
       "set(TES_SIGN_URL [==[${TES_MAKER_WEB_ADDRESS}]==])\n"
       "set(TES_SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])\n")
  set(TES_SIGN_COMMENT ", signed")
  message(STATUS "Signing with ${TES_SIGN_PKCS12}")
endif()
