# Sourced by release/build-debs and release/checks/check-debian, which define
# die MESSAGE.
#
# Debian's archive, as apt's sources on this machine name it (its main and
# security archives; apt-get update must have read them):
#   archive_begin FOLDER        finds them; the suites' Release files go to
#                               FOLDER (new)
#   archive_suites              the suites built and tested on, oldest first:
#                               the one list of them, which every script
#                               and the docs take from here
#   archive_carries SUITE ARCH  whether SUITE's Architectures name ARCH
#   archive_oldest ARCH         prints the oldest of archive_suites that
#                               carries ARCH, or fails
#   archive_pockets SUITE ARCH...
#                               sets archive_lines to the sources lines of
#                               SUITE-updates and SUITE-security, each where
#                               it exists and carries every ARCH, and
#                               archive_chroot to the name of a chroot of
#                               SUITE and those (bookworm+updates, say)
#   archive_stale SUITE         whether a Release of SUITE fetched so far is
#                               past its Valid-Until (says so, once)
#   archive_keyring             Debian's archive keyring
#
# sbuild's and autopkgtest's unshare modes run as a user with subordinate
# ids (/etc/subuid, /etc/subgid), not as root: that user is the caller, or,
# when the caller is root, a throwaway user made here with its ranges and
# removed with them by unprivileged_end, which the caller's EXIT trap must
# run whatever happens.
#   unprivileged_begin FOLDER [NAME]
#                               FOLDER (new) becomes the user's: its HOME
#                               and TMPDIR are in it; a throwaway user is
#                               named NAME (default lastdigit-build-PID)
#   unprivileged CMD [ARG...]   CMD as that user, in a clean environment,
#                               with no standard input
#   unprivileged_readable FILE  prints a path of FILE that the user can
#                               read: FILE, or a link or copy in FOLDER
#   unprivileged_own PATH...    makes each PATH, and all in it, the user's:
#                               for files a tool links (autopkgtest) or a
#                               log it opens again by its path (/dev/stderr)
#   unprivileged_end            stops what is still running, removes the
#                               throwaway user and FOLDER

archive_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
archive_suites=(bookworm trixie sid)
archive_dir=""
archive_lines=()
archive_chroot=""
archive_main=""
archive_security=""

archive_begin() {
  archive_dir=$1
  mkdir "$archive_dir"
  [[ -f $archive_keyring ]] || die "no $archive_keyring: apt-get install debian-archive-keyring"
  # shellcheck disable=SC2016 # apt's format, not the shell's
  archive_main=$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' | sort -u | sed -n 1p)
  # shellcheck disable=SC2016
  archive_security=$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian-Security' | sort -u | sed -n 1p)
  [[ -n $archive_main ]] ||
    die "apt's sources name no Debian archive, or apt-get update has not read it: add one in /etc/apt/sources.list.d/, then apt-get update"
  [[ -n $archive_security ]] ||
    die "apt's sources name no Debian security archive (Suites: CODENAME-security), or apt-get update has not read it"
  archive_main=${archive_main%/} archive_security=${archive_security%/}
}

# The suite's verified Release in $archive_dir/SUITE, fetched from BASE;
# false when the archive has no such suite.
archive_release() {
  local suite=$1 base=$2 file=$archive_dir/$1
  [[ -f $file ]] && return 0
  local said
  if ! said=$(/usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file \
    "$base/dists/$suite/InRelease" "$file.signed" 2>&1); then
    grep -q ' 404 ' <<<"$said" && return 1
    die "cannot fetch $base/dists/$suite/InRelease: $said"
  fi
  gpgv --keyring "$archive_keyring" --output "$file" "$file.signed" 2>/dev/null ||
    die "$base/dists/$suite/InRelease: no good signature by a key of $archive_keyring"
}

archive_carries() {
  archive_release "$1" "$archive_main" || die "$archive_main has no $1"
  sed -n 's/^Architectures: //p' "$archive_dir/$1" | tr ' ' '\n' | grep -x -- "$2" >/dev/null
}

archive_oldest() {
  local suite
  for suite in "${archive_suites[@]}"; do
    if archive_carries "$suite" "$1"; then
      echo "$suite"
      return
    fi
  done
  return 1
}

archive_pockets() {
  local suite=$1 arch
  shift
  local pocket base
  archive_lines=()
  archive_chroot=$suite
  for pocket in updates security; do
    base=$archive_main
    [[ $pocket == security ]] && base=$archive_security
    archive_release "$suite-$pocket" "$base" || continue
    for arch; do
      sed -n 's/^Architectures: //p' "$archive_dir/$suite-$pocket" | tr ' ' '\n' | grep -x -- "$arch" >/dev/null || continue 2
    done
    archive_lines+=("deb $base $suite-$pocket main")
    archive_chroot+=+$pocket
  done
}

declare -A archive_said
archive_stale() {
  local f until
  for f in "$archive_dir/$1" "$archive_dir/$1"-*; do
    [[ -f $f && $f != *.signed ]] || continue
    until=$(sed -n 's/^Valid-Until: //p' "$f")
    if [[ -n $until ]] && (($(date -d "$until" +%s) < $(date +%s))); then
      [[ -n ${archive_said[$f]:-} ]] ||
        echo "${f##*/}: its Release expired on $until (a mirror no longer updated); taken all the same" >&2
      archive_said[$f]=yes
      return 0
    fi
  done
  return 1
}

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
  unprivileged_user=${2:-lastdigit-build-$$}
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

unprivileged_readable() {
  if unprivileged test -r "$1"; then
    echo "$1"
    return
  fi
  # Its folder is closed to others (a root's home, say).
  local copy
  copy=$(mktemp -u "$unprivileged_dir/readable.XXXXXX")
  ln "$1" "$copy" 2>/dev/null || cp "$1" "$copy"
  chmod a+r "$copy"
  echo "$copy"
}

unprivileged_own() {
  if [[ $unprivileged_made == yes ]]; then chown -R "$unprivileged_user:" "$@"; fi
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
    # What it and its subordinate ids left in /dev/shm (libfaketime's
    # semaphores, of a varied build) goes with it.
    local first count
    read -r first count < <(sed -n "s/^$unprivileged_user:\([0-9]*\):\([0-9]*\)$/\1 \2/p" /etc/subuid) || true
    find /dev/shm -mindepth 1 -maxdepth 1 \( -user "$unprivileged_user" \
      ${first:+-o \( -uid +$((first - 1)) -uid -$((first + count)) \)} \) -delete 2>/dev/null || true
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
  if [[ $unprivileged_made == yes ]]; then
    local left=""
    for f in /etc/passwd /etc/group /etc/subuid /etc/subgid; do
      if grep -q "^$unprivileged_user:" "$f"; then left+=" $f"; fi
    done
    # The script fails, whatever it did: a builder left behind is a fault.
    [[ -z $left ]] || {
      echo "the throwaway user $unprivileged_user is still in$left" >&2
      exit 1
    }
  fi
}
