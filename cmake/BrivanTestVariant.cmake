# The test configuration: the same sources, built a second time with a local HTTPS fixture
# service on loopback as the service origin and a verification key made for the tests, and
# short bounds on an update request that receives nothing or too much.
set(BRIVAN_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixture)
set(BRIVAN_TEST_PORT 47443 CACHE STRING "Loopback port of the test fixture service")
set(BRIVAN_TEST_URL "https://localhost:${BRIVAN_TEST_PORT}")
file(MAKE_DIRECTORY ${BRIVAN_FIXTURE_DIR})

# The test key pair: made once per build folder, without a password, never shipped.
if(NOT EXISTS ${BRIVAN_FIXTURE_DIR}/test-key.pub)
    find_program(MINISIGN minisign REQUIRED)
    execute_process(
        COMMAND ${MINISIGN} -G -W -f -p test-key.pub -s test-key.sec
        WORKING_DIRECTORY ${BRIVAN_FIXTURE_DIR}
        OUTPUT_QUIET RESULT_VARIABLE minisign_rc)
    if(NOT minisign_rc EQUAL 0)
        message(FATAL_ERROR "minisign could not make the test key pair")
    endif()
endif()

# The fixture service's certificate is made at test time (tests/e2e), at this path, which
# the test configuration alone trusts for the host "localhost".
set(BRIVAN_TEST_CERT ${BRIVAN_FIXTURE_DIR}/cert.pem)
set(BRIVAN_TEST_CERT_KEY ${BRIVAN_FIXTURE_DIR}/cert.key)

# The end-to-end tests run it; a build without them (BRIVAN_BUILD_E2E=OFF) does not make it.
if(NOT BRIVAN_BUILD_E2E)
    return()
endif()
brivan_variant(NAME e2e
    EXECUTABLE brivan-desktop-e2e
    URL "${BRIVAN_TEST_URL}"
    APP_CONFIG "${CMAKE_SOURCE_DIR}/config/app.json"
    PUBKEY_FILE "${BRIVAN_FIXTURE_DIR}/test-key.pub"
    TRUST_CERT "${BRIVAN_TEST_CERT}"
    MOCK_CAPTURE
    # Its tests run copies of it from temporary folders; those use the build's HTTP helper.
    FETCH_HELPER_FALLBACK
    DEV_ORIGIN OFF
    # Short, so that the tests of a silent service end soon; the product waits 60 s.
    UPDATE_STALL_SECONDS 3
    # Small enough that the tests of an endless package body end soon; the product's is 1 GiB.
    UPDATE_MAX_PACKAGE_BYTES 134217728)
