# Values the document viewer shares with the messenger and with its add-on (the
# tag of the viewer's exports is the default channel name), read by both
# apps/docviewer and addons/docviewer.
include_guard(GLOBAL)

# The committed defaults are test values of the right form; the product's
# come from its build.
set(VANTEL_DOCVIEWER_CHANNEL_NAME "_PagrinTestX_" CACHE STRING
  "Default channel name of the document viewer: 13 characters, letters framed by underscores")
set(VANTEL_DOCVIEWER_IPC_SALT "testsalt" CACHE STRING
  "Salt of the viewer's payload encryption: 8 lower-case letters")
set(VANTEL_DOCVIEWER_IPC_IV "test iv:01234567" CACHE STRING
  "Vector of the viewer's payload encryption: 16 letters, spaces, colons or digits")
if(NOT VANTEL_DOCVIEWER_CHANNEL_NAME MATCHES "^_[A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z]_$")
  message(FATAL_ERROR "VANTEL_DOCVIEWER_CHANNEL_NAME must be 11 letters framed by underscores")
endif()
if(NOT VANTEL_DOCVIEWER_IPC_SALT MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z]$")
  message(FATAL_ERROR "VANTEL_DOCVIEWER_IPC_SALT must be 8 lower-case letters")
endif()
string(LENGTH "${VANTEL_DOCVIEWER_IPC_IV}" docviewer_iv_length)
if(NOT docviewer_iv_length EQUAL 16 OR NOT VANTEL_DOCVIEWER_IPC_IV MATCHES "^[A-Za-z0-9 :]+$")
  message(FATAL_ERROR "VANTEL_DOCVIEWER_IPC_IV must be 16 letters, spaces, colons or digits")
endif()
