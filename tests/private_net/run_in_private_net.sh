#!/bin/sh
# Runs a command in a new user and network namespace that holds only lo and
# one veth pair, one end at 10.77.0.1/24: a LAN-like address (the only one) for tests
# of devices on the local network, from which no packet can leave the
# namespace. The command sees ORVEL_PRIVATE_NETNS=10.77.0.1.
# Exits 77 (ctest's skip) where namespaces cannot be made.
#
#   run_in_private_net.sh COMMAND [ARGS...]
if ! unshare -rn true 2>/dev/null; then
  echo "run_in_private_net: no user and network namespaces here" >&2
  exit 77
fi
exec unshare -rn sh -c '
  ip link set lo up &&
  ip link add veth77a type veth peer name veth77b &&
  ip addr add 10.77.0.1/24 dev veth77a &&
  ip link set veth77a up && ip link set veth77b up || { echo "run_in_private_net: ip failed" >&2; exit 77; }
  ORVEL_PRIVATE_NETNS=10.77.0.1 exec "$@"' run_in_private_net "$@"
