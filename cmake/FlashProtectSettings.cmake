# SPDX-License-Identifier: BSD-2-Clause-Patent
# Flash write-protection build settings: the three 32-byte verification values of
# the platform data table and the digest its record carries until the table has
# been hashed. A platform build sets its own with -D...=<64 hex digits>; the
# defaults are development placeholders, one repeated byte each, easy to tell apart
# in a memory dump. They are generated into FlashProtectBuildSettings.h.
set(MEMHOOKS_FLASH_PROTECT_VERIFICATION_VALUE_0 "1111111111111111111111111111111111111111111111111111111111111111"
    CACHE STRING "Flash protection verification value 0 (platform data offset 0x18): 32 bytes as 64 hex digits, first byte first")
set(MEMHOOKS_FLASH_PROTECT_VERIFICATION_VALUE_1 "2222222222222222222222222222222222222222222222222222222222222222"
    CACHE STRING "Flash protection verification value 1 (platform data offset 0x38): 32 bytes as 64 hex digits, first byte first")
set(MEMHOOKS_FLASH_PROTECT_VERIFICATION_VALUE_2 "3333333333333333333333333333333333333333333333333333333333333333"
    CACHE STRING "Flash protection verification value 2 (platform data offset 0x58): 32 bytes as 64 hex digits, first byte first")
set(MEMHOOKS_FLASH_PROTECT_DEFAULT_DIGEST "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
    CACHE STRING "Digest a FlashProtectConfig record holds until its table is hashed: 32 bytes as 64 hex digits, first byte first")

function(memhooks_hex_to_bytes variable out)
  set(hex "${${variable}}")
  if(NOT hex MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${variable} must be 64 hex digits, got '${hex}'")
  endif()
  string(LENGTH "${hex}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "${variable} must be 64 hex digits (32 bytes), got ${length}")
  endif()
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " bytes "${hex}")
  string(REGEX REPLACE ", $" "" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

memhooks_hex_to_bytes(MEMHOOKS_FLASH_PROTECT_VERIFICATION_VALUE_0 FLASH_PROTECT_VERIFICATION_VALUE_0_BYTES)
memhooks_hex_to_bytes(MEMHOOKS_FLASH_PROTECT_VERIFICATION_VALUE_1 FLASH_PROTECT_VERIFICATION_VALUE_1_BYTES)
memhooks_hex_to_bytes(MEMHOOKS_FLASH_PROTECT_VERIFICATION_VALUE_2 FLASH_PROTECT_VERIFICATION_VALUE_2_BYTES)
memhooks_hex_to_bytes(MEMHOOKS_FLASH_PROTECT_DEFAULT_DIGEST FLASH_PROTECT_DEFAULT_DIGEST_BYTES)

configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/FlashProtectBuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/FlashProtectBuildSettings.h @ONLY)
list(APPEND MEMHOOKS_FIRMWARE_INCLUDES ${CMAKE_BINARY_DIR}/generated)
