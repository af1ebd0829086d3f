#!/bin/sh
# Runs a command as the first process of a pid namespace of its own, with its
# own /proc, /tmp and network: a test there may choose the next pid
# (/proc/sys/kernel/ns_last_pid) without touching the machine's pid
# allocation, and its X server and session bus, which look for free names in
# /tmp and among the abstract sockets, meet no one else's. The namespace it
# was started from goes along as VELTO_OUTER_PID_NAMESPACE, so a test can
# tell it has one of its own. Not root: in a user namespace of its own too.
set -e
VELTO_OUTER_PID_NAMESPACE=$(readlink /proc/self/ns/pid)
export VELTO_OUTER_PID_NAMESPACE
user=
[ "$(id -u)" = 0 ] || user="--user --map-root-user"
# shellcheck disable=SC2086 # $user is empty or two options
exec unshare $user --pid --fork --mount-proc --net --kill-child \
  sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "$@"' in_pid_namespace "$@"
