# The operators' public keys that a program trusts: a comma-separated list of the 88-character
# base64 texts that "quillsync-publish keygen" prints (ECDSA P-256, X‖Y). A value that is not such a
# list stops the configuration: a mistyped key must never give a build that trusts nothing signed.
set(QS_PUBLISHER_KEYS_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(qs_check_publisher_keys keys)
  string(STRIP "${keys}" stripped)
  if(stripped STREQUAL "")
    return()
  endif()
  string(REPLACE "," ";" items "${stripped}")
  set(count 0)
  foreach(item IN LISTS items)
    string(STRIP "${item}" item)
    if(item STREQUAL "")
      continue()
    endif()
    # 64 bytes in base64: 85 free characters, one whose last four bits are zero, then "==".
    if(NOT item MATCHES "^[A-Za-z0-9+/]+[AQgw]==$")
      message(FATAL_ERROR "QS_PUBLISHER_KEYS: \"${item}\" is not a public key as quillsync-publish keygen prints it")
    endif()
    string(LENGTH "${item}" length)
    if(NOT length EQUAL 88)
      message(FATAL_ERROR "QS_PUBLISHER_KEYS: \"${item}\" has ${length} characters; a public key has 88")
    endif()
    math(EXPR count "${count} + 1")
    list(APPEND checked "${item}")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "QS_PUBLISHER_KEYS holds no key: leave it empty for a build without keys")
  endif()
  find_program(QS_KEYS_PYTHON3 python3)
  if(NOT QS_KEYS_PYTHON3)
    message(FATAL_ERROR "QS_PUBLISHER_KEYS: python3 is needed to check that each key is a point of P-256")
  endif()
  execute_process(COMMAND "${QS_KEYS_PYTHON3}" "${QS_PUBLISHER_KEYS_DIR}/p256_point.py" ${checked}
                  RESULT_VARIABLE result OUTPUT_VARIABLE offending OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "QS_PUBLISHER_KEYS: \"${offending}\" is not a public key: it is no point of the P-256 "
                        "curve (a character changed?); copy it again from quillsync-publish keygen or public-key")
  endif()
endfunction()

# Script mode (cmake -DQS_PUBLISHER_KEYS=... -P publisher_keys.cmake): the check alone.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qs_check_publisher_keys("${QS_PUBLISHER_KEYS}")
endif()
