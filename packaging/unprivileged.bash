# Sourced by packaging/debian-build and tests/check-debian. sbuild's and
# autopkgtest's unshare modes run as a user with subordinate ids
# (/etc/subuid, /etc/subgid), not as root: that user is the caller, or,
# when the caller is root, a throwaway user made here with its ranges and
# removed with them by unprivileged_end, which the caller's EXIT trap must
# run whatever happens.
#
#   unprivileged_begin FOLDER   FOLDER (new) becomes the user's: its HOME
#                               and TMPDIR are in it
#   unprivileged CMD [ARG...]   CMD as that user, in a clean environment,
#                               with no standard input
#   unprivileged_end            stops what is still running, removes the
#                               throwaway user and FOLDER

unprivileged_dir=""
unprivileged_user=""
unprivileged_made=no
unprivileged_pid=""

unprivileged_begin() {
  unprivileged_dir=$1
  mkdir -m 0755 "$unprivileged_dir" "$unprivileged_dir/home"
  # Open to all, as /tmp is: sbuild removes its chroot there as an id of
  # the namespace, not as the user.
  mkdir -m 1777 "$unprivileged_dir/tmp"
  # A signal ends the script, so that its EXIT trap cleans up.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if [[ $EUID -ne 0 ]]; then
    unprivileged_user=$(id -un)
    local f
    for f in /etc/subuid /etc/subgid; do
      grep -q "^\($unprivileged_user\|$EUID\):" "$f" 2>/dev/null ||
        die "$unprivileged_user has no range in $f, which unshare needs; as root: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $unprivileged_user"
    done
    return
  fi
  # useradd gives a new user a free range of 65536 subordinate ids, and
  # userdel takes it back.
  unprivileged_user=lastdigit-build-$$
  useradd --user-group --no-create-home --home-dir "$unprivileged_dir/home" --shell /usr/sbin/nologin \
    --comment "lastdigit throwaway builder" "$unprivileged_user" ||
    die "cannot make the throwaway user $unprivileged_user"
  unprivileged_made=yes
  local f
  for f in /etc/subuid /etc/subgid; do
    grep -q "^$unprivileged_user:" "$f" ||
      die "useradd gave $unprivileged_user no range in $f: set SUB_UID_COUNT and SUB_GID_COUNT in /etc/login.defs"
  done
  chown "$unprivileged_user:" "$unprivileged_dir" "$unprivileged_dir/home" "$unprivileged_dir/tmp"
}

unprivileged() {
  local env=(HOME="$unprivileged_dir/home" USER="$unprivileged_user" LOGNAME="$unprivileged_user"
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TMPDIR="$unprivileged_dir/tmp" LC_ALL=C.UTF-8)
  local as=()
  if [[ $unprivileged_made == yes ]]; then
    as=(setpriv --reuid="$unprivileged_user" --regid="$unprivileged_user" --init-groups)
  fi
  # In a session of its own, so that unprivileged_end can stop all of it.
  setsid "${as[@]}" env -i "${env[@]}" "$@" </dev/null &
  unprivileged_pid=$!
  local rc=0
  wait "$unprivileged_pid" || rc=$?
  unprivileged_pid=""
  return "$rc"
}

unprivileged_end() {
  if [[ -n $unprivileged_pid ]]; then
    # sbuild and autopkgtest clean up their chroots when told to stop.
    kill -TERM -- "-$unprivileged_pid" 2>/dev/null || true
    wait "$unprivileged_pid" 2>/dev/null || true
  fi
  if [[ $unprivileged_made == yes ]]; then
    local pid
    for pid in $(pgrep -u "$unprivileged_user"); do
      kill -KILL "$pid" 2>/dev/null || true
    done
    userdel "$unprivileged_user" || userdel --force "$unprivileged_user" || true
    if getent group "$unprivileged_user" >/dev/null; then groupdel "$unprivileged_user" || true; fi
    # userdel takes the ranges back; an older one may not.
    local f
    for f in /etc/subuid /etc/subgid; do
      if grep -q "^$unprivileged_user:" "$f"; then sed -i "/^$unprivileged_user:/d" "$f"; fi
    done
  fi
  if [[ -n $unprivileged_dir && -d $unprivileged_dir ]]; then
    # What a stopped chroot left is owned by subordinate ids: only root, or
    # the user in a namespace mapping them, may remove it.
    rm -rf "$unprivileged_dir" 2>/dev/null ||
      unshare --map-auto --map-root-user rm -rf "$unprivileged_dir" ||
      echo "cannot remove $unprivileged_dir" >&2
  fi
}
