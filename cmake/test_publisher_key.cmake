# A publisher key for the tests, made by the openssl command-line tool in the build folder when it
# is configured (never a key kept in the sources), and one manifest signed by that tool: a signer
# that shares no code with the program, so that a fault common to the program's signing and
# verifying cannot pass the tests unseen.
#   QS_TEST_PUBLISHER_KEY          its public key as the build constant takes it (base64 of X‖Y)
#   QS_TEST_PUBLISHER_PRIVATE      its private scalar d (base64 of 32 bytes), for the tests' own signing
#   QS_TEST_PUBLISHER_KEY_ID       the key id, computed by openssl
#   QS_TEST_KEY_DIR                key.pem, public.der, and openssl-signed.ini with its DER signature
find_program(QS_OPENSSL openssl)
if(NOT QS_OPENSSL)
  message(FATAL_ERROR "The tests need the openssl command-line tool (Debian package openssl)")
endif()
set(QS_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/test-publisher-key)
file(MAKE_DIRECTORY ${QS_TEST_KEY_DIR})

function(qs_openssl_shell out command)
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${QS_TEST_KEY_DIR}
                  OUTPUT_VARIABLE output RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Test publisher key: '${command}' failed: ${err}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

set(openssl "'${QS_OPENSSL}'")
if(NOT EXISTS ${QS_TEST_KEY_DIR}/key.pem)
  qs_openssl_shell(ignored "${openssl} ecparam -name prime256v1 -genkey -noout -out key.pem")
endif()
# SubjectPublicKeyInfo of a P-256 key ends with 04 X Y; ECPrivateKey holds d at bytes 7 to 38.
qs_openssl_shell(ignored "${openssl} ec -in key.pem -pubout -outform DER -out public.der 2>/dev/null")
qs_openssl_shell(QS_TEST_PUBLISHER_KEY "tail -c 64 public.der | base64 -w0")
qs_openssl_shell(QS_TEST_PUBLISHER_PRIVATE "${openssl} ec -in key.pem -outform DER 2>/dev/null | head -c 39 | tail -c 32 | base64 -w0")
qs_openssl_shell(QS_TEST_PUBLISHER_KEY_ID "tail -c 64 public.der | ${openssl} dgst -sha256 -binary | head -c 8 | od -An -tx1 | tr -d ' \\n'")
qs_check_publisher_keys("${QS_TEST_PUBLISHER_KEY}")

# The manifest that openssl signs (the tests append the signature line they build from its DER).
file(WRITE ${QS_TEST_KEY_DIR}/openssl-signed.ini
     "[Update]\r\nlastversion=1.2.6.2\r\nserial=7\r\n\r\n[modlist]\r\nCount=1\r\nmod1=OpenSSL-Signed-1.0.jar\r\nmod1size=1\r\nmod1bytes=1000\r\nmod1sha256=8e1b6d3d2a5b0c4f6e7a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c9d8e\r\n")
qs_openssl_shell(ignored "${openssl} dgst -sha256 -sign key.pem -out openssl-signed.sig.der openssl-signed.ini")
