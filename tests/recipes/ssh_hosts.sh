# shellcheck shell=bash
# An OpenSSH server of the run's own on 127.0.0.1, reached under two host
# names, so that the multi-host recipes run over real SSH connections. Its
# host key, the client's key and both configurations are made for the run in
# a folder of its own; neither ~/.ssh nor /etc/ssh is read or changed.
# Sourced by run.sh.

SSHD_PID=

# ssh_start DIR BIN_DIR REMOTE_HOME: starts the server; its files go in DIR.
# The sessions it runs start in REMOTE_HOME with HOME set to it and BIN_DIR
# first on PATH, as on a host where fcdoc2html is installed. Sets SSH_CONFIG
# to the client configuration that knows the hosts fc-one and fc-two.
# Fails with a message on standard error when no server can be started.
ssh_start() {
  local dir=$1 bin=$2 remote_home=$3 sshd port _
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  [ -x "$sshd" ] || { echo "no sshd (Debian: apt install openssh-server)" >&2; return 1; }
  mkdir -p "$dir" "$remote_home"
  chmod 700 "$dir"
  ssh-keygen -q -t ed25519 -N '' -C fcdoc-recipes-host -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -C fcdoc-recipes-client -f "$dir/client_key"
  cp "$dir/client_key.pub" "$dir/authorized_keys"
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    ssh_write_configs "$dir" "$bin" "$remote_home" "$port"
    ssh_run_server "$sshd" -D -e -f "$dir/sshd_config" 2>> "$dir/sshd.log" &
    SSHD_PID=$!
    ssh_wait_ready "$dir/ssh.log" && return 0
    [ $? = 1 ] || break
    ssh_stop
  done
  ssh_stop
  echo "no login over SSH on 127.0.0.1 (sshd: $(tail -n 1 "$dir/sshd.log"); ssh: $(tail -n 1 "$dir/ssh.log"))" >&2
  return 1
}

# ssh_run_server SSHD ARGS...: runs the server in this process. As root,
# sshd needs its privilege separation folder /run/sshd; the server gets one
# of its own, on a /run of its own in a mount namespace of its own, so that
# no other run on the machine (nor the system's service) can make or remove
# it under this one. Without root, sshd uses no such folder.
ssh_run_server() {
  if [ "$(id -u)" != 0 ]; then exec "$@"; fi
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "sshd: no mount namespace for its privilege separation folder (unshare --mount failed)" >&2
    exit 1
  fi
  exec unshare --mount --propagation private sh -c \
    'mount -t tmpfs -o mode=755 fcdoc-recipes-sshd /run && mkdir -m 755 /run/sshd && exec "$@"' sshd "$@"
}

# ssh_write_configs DIR BIN_DIR REMOTE_HOME PORT: the server's and the
# client's configuration and the client's known host, for PORT.
ssh_write_configs() {
  local dir=$1 bin=$2 remote_home=$3 port=$4 user
  user=$(id -un)
  cat > "$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile none
AllowUsers $user
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding no
AllowTcpForwarding no
AllowAgentForwarding no
PermitTunnel no
MaxStartups 200
MaxSessions 200
LogLevel ERROR
ForceCommand cd $remote_home && HOME=$remote_home PATH=$bin:/usr/local/bin:/usr/bin:/bin exec /bin/sh -c "\$SSH_ORIGINAL_COMMAND"
EOF
  cat > "$dir/ssh_config" <<EOF
Host fc-one fc-two
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $dir/client_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  UpdateHostKeys no
  CheckHostIP no
  BatchMode yes
  ControlMaster no
  ControlPath none
  ForwardAgent no
  ForwardX11 no
  ConnectTimeout $(scaled 10)
  LogLevel ERROR
EOF
  printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$dir/host_key.pub")" > "$dir/known_hosts"
  SSH_CONFIG=$dir/ssh_config
}

# ssh_wait_ready LOG: waits up to 10 s (times FCDOC_TEST_TIME_SCALE) until both host names log in (0), the
# server has ended, as when its port was taken (1), or the server runs but
# takes no login (2). The client's errors go to LOG.
ssh_wait_ready() {
  local _
  for _ in $(seq "$(scaled 100)"); do
    kill -0 "$SSHD_PID" 2>/dev/null || return 1
    if ssh -F "$SSH_CONFIG" fc-one true 2>"$1" </dev/null &&
       ssh -F "$SSH_CONFIG" fc-two true 2>"$1" </dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 2
}

# ssh_stop: ends the server (by its own process id) and waits for it. Safe to
# call twice.
ssh_stop() {
  if [ -n "$SSHD_PID" ]; then
    kill "$SSHD_PID" 2>/dev/null || true
    wait "$SSHD_PID" 2>/dev/null || true
    SSHD_PID=
  fi
}

# ssh_cleanup: ssh_stop (its privilege separation folder goes with its
# mount namespace).
ssh_cleanup() {
  ssh_stop
}
