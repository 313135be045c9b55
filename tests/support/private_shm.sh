# Sourced by tests that start JACK servers. JACK keeps its sockets and its
# registry of servers in /dev/shm, and the registry has eight places that a
# killed server never gives back: where we may, the test re-runs itself on a
# private /dev/shm, apart from every other JACK user on the machine.
if [ -z "${QZV_PRIVATE_SHM:-}" ] && unshare -m --propagation private true 2>/dev/null; then
    QZV_PRIVATE_SHM=1 exec unshare -m --propagation private "$0" "$@"
fi
if [ -n "${QZV_PRIVATE_SHM:-}" ]; then
    mount -t tmpfs -o size=1g,mode=1777 qzv-shm /dev/shm || { echo "cannot mount a private /dev/shm"; exit 1; }
fi
