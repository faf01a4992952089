// GDBus's shared session-bus connection, the one g_bus_get gives to every user in the process:
// our services and the libraries alike (the tray's indicator, GTK, the web engine). By
// default GDBus ends the process with SIGTERM when that connection closes, so a session bus
// that goes away would take the program with it. Main thread, at start-up.
#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

// Takes the shared session connection, stops it from ending the process when it closes,
// and keeps it for the life of the process: as long as one reference holds it, every later
// g_bus_get in the process returns this same connection, closed or not, never a fresh one
// that would end the process in its turn. Null when there is no session bus.
GDBusConnection* hold_shared_session_bus();

}  // namespace platform
