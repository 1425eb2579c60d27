# The maker's web address checked (configure, or script mode for its test):
# TES_MAKER_WEB_ADDRESS must be a web address; the placeholder
# TES_MAKER_WEB_ADDRESS_PLACEHOLDER only warns, unless TES_RELEASE is ON,
# when it stops the configuration: a release must not send users there.
if(TES_MAKER_WEB_ADDRESS MATCHES "[\"\\]" OR NOT TES_MAKER_WEB_ADDRESS MATCHES "^https?://.")
  message(FATAL_ERROR "TES_MAKER_WEB_ADDRESS \"${TES_MAKER_WEB_ADDRESS}\" is not a web address "
                      "(http:// or https://, without quotes or backslashes)")
endif()
if(TES_MAKER_WEB_ADDRESS STREQUAL TES_MAKER_WEB_ADDRESS_PLACEHOLDER)
  if(TES_RELEASE)
    message(FATAL_ERROR "TES_RELEASE is ON, but TES_MAKER_WEB_ADDRESS is still the placeholder "
                        "${TES_MAKER_WEB_ADDRESS}: a release would send users there. Configure "
                        "with -DTES_MAKER_WEB_ADDRESS=<the maker's web address>.")
  endif()
  message(WARNING "TES_MAKER_WEB_ADDRESS is still the placeholder ${TES_MAKER_WEB_ADDRESS}: the "
                  "conduit and the setup program would send users there. For a release, configure "
                  "with -DTES_MAKER_WEB_ADDRESS=<the maker's web address>.")
endif()
