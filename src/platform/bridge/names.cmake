# The names the page scripts and the shell side of the bridge must agree on, defined once.
# names.hpp.in turns them into C++ constants; embed_scripts.cmake writes them into the .js
# files wherever "@NAME@" appears. NAMES.md lists them for readers of the README.
set(BRIDGE_GLOBAL "__DESKTOP_BRIDGE__")
set(BRIDGE_DESKTOP_FLAG "__DESKTOP_APP__")
set(BRIDGE_PATTERN_PROPERTY "pattern")
set(BRIDGE_CALLBACK_HEADER "desktop-callback")
set(BRIDGE_ERROR_HEADER "desktop-error")
set(BRIDGE_KEY_HEADER "desktop-invoke-key")
set(BRIDGE_OUTCOME_HEADER "desktop-outcome")
set(BRIDGE_CHANNEL_ID_HEADER "desktop-channel-id")
set(BRIDGE_FALLBACK_KEY_MEMBER "invokeKey")
set(BRIDGE_SERIALIZE_METHOD "toBridgeValue")
set(BRIDGE_EVENT_GLOBAL "__DESKTOP_EVENTS__")
set(BRIDGE_DRAG_REGION_ATTRIBUTE "data-desktop-drag-region")
set(BRIDGE_CHANNEL_SERVICE "__channel")
set(BRIDGE_CHANNEL_FETCH_COMMAND "plugin:${BRIDGE_CHANNEL_SERVICE}|fetch")
set(BRIDGE_PRIVATE_SCHEME "ipc")
set(BRIDGE_LOCAL_SCHEME "app")
set(BRIDGE_HEADER_TEXT_WORD "desktop")
set(BRIDGE_MESSAGE_HANDLER "ipc")
# The script world of the bridge's own that holds the message handler, and the first word of
# the events by which the page-side scripts and that world's relay find each other.
set(BRIDGE_SCRIPT_WORLD "desktop-bridge")
# The largest request body on the private scheme and the largest fallback message, in bytes:
# the page's scripts refuse a longer message before it leaves the page, the shell again.
set(BRIDGE_MAX_MESSAGE_BYTES 4194304)
# How much of a fallback message's beginning the relay hands the shell apart from the whole:
# enough for the leading key member, which the shell checks before it takes the rest.
set(BRIDGE_MESSAGE_HEAD_LENGTH 128)

# Every name above, for the generators.
set(BRIDGE_NAME_VARIABLES
    BRIDGE_GLOBAL BRIDGE_DESKTOP_FLAG BRIDGE_PATTERN_PROPERTY BRIDGE_CALLBACK_HEADER
    BRIDGE_ERROR_HEADER BRIDGE_KEY_HEADER BRIDGE_OUTCOME_HEADER BRIDGE_CHANNEL_ID_HEADER
    BRIDGE_FALLBACK_KEY_MEMBER BRIDGE_SERIALIZE_METHOD BRIDGE_EVENT_GLOBAL
    BRIDGE_DRAG_REGION_ATTRIBUTE BRIDGE_CHANNEL_SERVICE BRIDGE_CHANNEL_FETCH_COMMAND
    BRIDGE_PRIVATE_SCHEME BRIDGE_LOCAL_SCHEME BRIDGE_HEADER_TEXT_WORD BRIDGE_MESSAGE_HANDLER
    BRIDGE_SCRIPT_WORLD BRIDGE_MAX_MESSAGE_BYTES
    BRIDGE_MESSAGE_HEAD_LENGTH)
