# Helpers of the run tests (sourced): waiting for a condition, a free port on 127.0.0.1. The
# sourcing script defines fail().

# Waits up to $1 tenths of a second for the command to succeed.
wait_until() {
  local tries=$1
  shift
  until "$@"; do
    ((--tries > 0)) || return 1
    sleep 0.1
  done
}

# A port of 127.0.0.1 that nobody answers on.
free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
  fail "no free port"
}
