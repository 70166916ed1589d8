# The sources with no platform header that the program and the publisher tool share: the
# manifest's reading and writing, the name rules, code pages, signatures, the content rules of
# files. Each build adds its own crypto back end (util/crypto_cng.cpp on Windows, util/crypto_openssl.cpp elsewhere).
set(QS_PORTABLE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../src/util/text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/util/base64.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/util/crypto_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/sync/profile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/sync/manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/sync/manifest_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/sync/names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/sync/signature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/net/content_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../src/util/p256_point.cpp)
