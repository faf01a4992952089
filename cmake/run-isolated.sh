#!/bin/sh
# Runs a test program in a network namespace of its own where the system allows it (as root,
# or with unprivileged user namespaces), with only a loopback interface. The fixture service
# then has its fixed port to itself, whatever else runs on the machine. Elsewhere the program
# runs as it is, and CTest's resource lock keeps such tests apart.
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
