# Debian's archive as this machine's apt sees it, sourced by the scripts
# that build or fetch from it; each defines die MESSAGE.
#   archive_suites              the suites built and tested on, oldest first:
#                               the one list of them
#   archive_keyring             Debian's archive keyring
#   release_carries FILE ARCH   whether a Release file's Architectures name ARCH
#   relative_links FOLDER       makes each absolute link in FOLDER relative,
#                               so that it stays in FOLDER (a sysroot, qemu's -L)
#   archive_begin FOLDER        finds the main and security archives apt's
#                               sources name (apt-get update must have read
#                               them); the Release files fetched go to FOLDER (new)
#   archive_oldest ARCH [SUITE...]
#                               prints the oldest of the SUITEs (default
#                               archive_suites) that carries ARCH, or fails
#   archive_pockets SUITE ARCH...
#                               sets archive_lines to the sources lines of
#                               SUITE and its -updates and -security, each
#                               where it carries every ARCH, archive_chroot to
#                               their name (bookworm+updates, say), and
#                               archive_aptopts to the options apt then needs
#                               (a Release past its Valid-Until, said once, is
#                               taken all the same)
#
# sbuild's and autopkgtest's unshare modes run as a user with subordinate
# ids: the caller, or, for root, a throwaway user made here and removed by
# unprivileged_end, which the caller's EXIT trap must run.
#   unprivileged_begin FOLDER [NAME]
#                               FOLDER (new) holds the user's HOME and TMPDIR;
#                               a throwaway user is named NAME (default
#                               lastdigit-build-PID)
#   unprivileged CMD [ARG...]   CMD as that user, in a clean environment,
#                               with no standard input
#   unprivileged_readable FILE  prints a path of FILE that the user can read
#   unprivileged_own PATH...    makes each PATH, and all in it, the user's
#   unprivileged_end            stops what still runs, removes the throwaway
#                               user and FOLDER, and fails if the user is left

archive_suites=(bookworm trixie sid)
archive_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

release_carries() {
  sed -n 's/^Architectures: //p' "$1" | tr ' ' '\n' | grep -xF -- "$2" >/dev/null
}

relative_links() {
  find "$1" -type l -lname '/*' -exec sh -c 'for l; do ln -sfnr "$0$(readlink "$l")" "$l"; done' "$1" {} +
}

archive_begin() {
  archive_dir=$1
  mkdir "$archive_dir"
  [[ -f $archive_keyring ]] || die "no $archive_keyring: apt-get install debian-archive-keyring"
  local label
  for label in Debian Debian-Security; do
    # shellcheck disable=SC2016 # apt's format, not the shell's
    archive_uri[$label]=$(apt-get indextargets --format '$(REPO_URI)' "Label: $label" | sort -u | sed -n '1s|/$||p')
    [[ -n ${archive_uri[$label]} ]] ||
      die "apt's sources name no $label archive, or apt-get update has not read it: add one in /etc/apt/sources.list.d/, then apt-get update"
  done
}
declare -A archive_uri archive_said

# SUITE's Release, verified, in $archive_dir/SUITE; false where the archive
# at BASE has no such suite.
archive_release() {
  local file=$archive_dir/$1 said
  [[ -f $file ]] && return 0
  if ! said=$(/usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file \
    "$2/dists/$1/InRelease" "$file.signed" 2>&1); then
    [[ $said == *' 404 '* ]] && return 1
    die "cannot fetch $2/dists/$1/InRelease: $said"
  fi
  gpgv --keyring "$archive_keyring" --output "$file" "$file.signed" 2>/dev/null ||
    die "$2/dists/$1/InRelease: no good signature by a key of $archive_keyring"
}

archive_oldest() {
  local arch=$1 suite
  shift
  (($#)) || set -- "${archive_suites[@]}"
  for suite; do
    archive_release "$suite" "${archive_uri[Debian]}" || die "${archive_uri[Debian]} has no $suite"
    if release_carries "$archive_dir/$suite" "$arch"; then
      echo "$suite"
      return
    fi
  done
  return 1
}

archive_pockets() {
  local suite=$1 name base until arch
  shift
  archive_lines=() archive_chroot="" archive_aptopts=()
  for name in "$suite" "$suite-updates" "$suite-security"; do
    base=${archive_uri[Debian]}
    [[ $name == *-security ]] && base=${archive_uri[Debian-Security]}
    archive_release "$name" "$base" || continue
    for arch; do
      release_carries "$archive_dir/$name" "$arch" || continue 2
    done
    archive_lines+=("deb $base $name main")
    archive_chroot+=${archive_chroot:++}${name#"$suite"-}
    until=$(sed -n 's/^Valid-Until: //p' "$archive_dir/$name")
    if [[ -n $until ]] && (($(date -d "$until" +%s) < $(date +%s))); then
      # shellcheck disable=SC2034 # the callers'
      archive_aptopts=(--aptopt='Acquire::Check-Valid-Until "false"')
      [[ -n ${archive_said[$name]:-} ]] ||
        echo "$name: its Release expired on $until (a mirror no longer updated); taken all the same" >&2
      archive_said[$name]=yes
    fi
  done
  [[ $archive_chroot == "$suite"* ]] || die "${archive_uri[Debian]} has no $suite, or it does not carry $*"
}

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
  local f
  if [[ $EUID -ne 0 ]]; then
    unprivileged_user=$(id -un)
    for f in /etc/subuid /etc/subgid; do
      grep -q "^\($unprivileged_user\|$EUID\):" "$f" 2>/dev/null ||
        die "$unprivileged_user has no range in $f, which unshare needs; as root: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $unprivileged_user"
    done
    return
  fi
  # useradd gives a new user a free range of 65536 subordinate ids, and
  # userdel takes it back.
  unprivileged_user=${2:-lastdigit-build-$$}
  useradd --user-group --no-create-home --home-dir "$unprivileged_dir/home" --shell /usr/sbin/nologin \
    --comment "lastdigit throwaway builder" "$unprivileged_user" ||
    die "cannot make the throwaway user $unprivileged_user"
  unprivileged_made=yes
  for f in /etc/subuid /etc/subgid; do
    grep -q "^$unprivileged_user:" "$f" ||
      die "useradd gave $unprivileged_user no range in $f: set SUB_UID_COUNT and SUB_GID_COUNT in /etc/login.defs"
  done
  chown "$unprivileged_user:" "$unprivileged_dir" "$unprivileged_dir/home" "$unprivileged_dir/tmp"
}

unprivileged() {
  local as=()
  [[ $unprivileged_made == no ]] || as=(setpriv --reuid="$unprivileged_user" --regid="$unprivileged_user" --init-groups)
  # In a session of its own, so that unprivileged_end can stop all of it;
  # in its home, as the caller's folder may be closed to it (and sbuild
  # refuses to start in a folder it cannot read).
  setsid "${as[@]}" env -i -C "$unprivileged_dir/home" HOME="$unprivileged_dir/home" USER="$unprivileged_user" LOGNAME="$unprivileged_user" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TMPDIR="$unprivileged_dir/tmp" LC_ALL=C.UTF-8 \
    "$@" </dev/null &
  unprivileged_pid=$!
  local rc=0
  wait "$unprivileged_pid" || rc=$?
  unprivileged_pid=""
  return "$rc"
}

unprivileged_readable() {
  if unprivileged test -r "$1"; then
    echo "$1"
    return
  fi
  # Its folder is closed to others (a root's home, say): a link or copy.
  local copy
  copy=$(mktemp -u "$unprivileged_dir/readable.XXXXXX")
  ln "$1" "$copy" 2>/dev/null || cp "$1" "$copy"
  chmod a+r "$copy"
  echo "$copy"
}

# For files a tool links (autopkgtest) or a log it opens again by its path.
unprivileged_own() {
  if [[ $unprivileged_made == yes ]]; then chown -R "$unprivileged_user:" "$@"; fi
}

unprivileged_end() {
  if [[ -n $unprivileged_pid ]]; then
    # sbuild and autopkgtest clean up their chroots when told to stop.
    kill -TERM -- "-$unprivileged_pid" 2>/dev/null || true
    wait "$unprivileged_pid" 2>/dev/null || true
  fi
  local user=${unprivileged_user:-} pid first count left
  if [[ $unprivileged_made == yes ]]; then
    for pid in $(pgrep -u "$user"); do kill -KILL "$pid" 2>/dev/null || true; done
    # What it and its subordinate ids left in /dev/shm (libfaketime's
    # semaphores, of a varied build) goes with it.
    read -r first count < <(sed -n "s/^$user:\([0-9]*\):\([0-9]*\)$/\1 \2/p" /etc/subuid) || true
    find /dev/shm -mindepth 1 -maxdepth 1 \( -user "$user" \
      ${first:+-o \( -uid +$((first - 1)) -uid -$((first + count)) \)} \) -delete 2>/dev/null || true
    userdel "$user" || userdel --force "$user" || true
    if getent group "$user" >/dev/null; then groupdel "$user" || true; fi
    # userdel takes the ranges back; an older one may not.
    sed -i "/^$user:/d" /etc/subuid /etc/subgid
  fi
  if [[ -n ${unprivileged_dir:-} && -d $unprivileged_dir ]]; then
    # What a stopped chroot left is owned by subordinate ids: only root, or
    # the user in a namespace mapping them, may remove it.
    rm -rf "$unprivileged_dir" 2>/dev/null ||
      unshare --map-auto --map-root-user rm -rf "$unprivileged_dir" ||
      echo "cannot remove $unprivileged_dir" >&2
  fi
  [[ $unprivileged_made == yes ]] || return 0
  left=$(grep -l "^$user:" /etc/passwd /etc/group /etc/subuid /etc/subgid || true)
  # The script fails, whatever it did: a builder left behind is a fault.
  [[ -z $left ]] || {
    echo "the throwaway user $user is still in ${left//$'\n'/ }" >&2
    exit 1
  }
}
