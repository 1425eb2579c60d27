#!/usr/bin/env bash
# The project's route for running 32-bit Windows programs under Wine.
#
#   scripts/wine32.sh setup           build what the route needs (idempotent)
#   scripts/wine32.sh run CMD [ARG]   run CMD with 32-bit Wine programs working,
#                                     in a copy of the prepared prefix of its
#                                     own (or its Wine test's, see
#                                     wine-env.sh) whose server is started
#                                     (and warmed) first and stopped at the
#                                     end; the exit status is CMD's
#   scripts/wine32.sh mode            prints "direct" or "emulated"
#
# Where the machine executes 32-bit x86 code (a normal Linux PC), CMD simply
# runs. Where its kernel refuses 32-bit ELF programs with ENOEXEC (the 32-bit
# Wine loader then fails with "Exec format error"), CMD runs inside a private
# user+mount namespace in which a binfmt_misc entry hands every i386 ELF
# program to qemu-i386 (Debian qemu-user; binfmt_misc can be mounted inside a
# user namespace since Linux 6.7). Nothing changes outside that namespace.
# The prefix is a 64-bit (WoW64) one, as on the 64-bit Windows where users run
# the HotSync Manager: Wine's own services run natively, only the 32-bit
# programs are emulated. A small LD_PRELOAD shim (scripts/wine32/w32shim.c)
# mends three faults of qemu 7.2 that otherwise make Wine unusable.
#
# Everything the route makes lives under build/w32 (TES_W32_HOME overrides).
set -euo pipefail
script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The prepared prefix is made here; a copy is claimed by `run` only.
tes_wine_no_claim=1
source "$script_dir/wine-env.sh"

w32_home=${TES_W32_HOME:-$tes_root/build/w32}
shim_source=$script_dir/wine32/w32shim.c
shim32=$w32_home/lib/i386-linux-gnu/w32shim.so
shim64=$w32_home/lib/x86_64-linux-gnu/w32shim.so
wrapper=$w32_home/qemu-i386-wine
min_addr_view=$w32_home/mmap_min_addr
# binfmt_misc match for i386 ELF executables and shared objects.
i386_magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

die() {
  echo "wine32.sh: $*" >&2
  exit 1
}

# "direct" when this machine runs the 32-bit Wine loader itself (also inside
# the namespace of this route), "emulated" when it needs the route.
mode() {
  if tes_can_run_32bit; then echo direct; else echo emulated; fi
}

# Builds the shim (both ELF classes: qemu passes LD_PRELOAD on to any 64-bit
# program a 32-bit one starts, which gets a do-nothing library) and the
# binfmt_misc interpreter. Rebuilt only when the shim source changed.
build_emulation() {
  command -v qemu-i386 >/dev/null || die "qemu-i386 is missing (Debian package qemu-user)"
  [ -f /lib/i386-linux-gnu/libc.so.6 ] || die "the i386 C library is missing (libc6:i386)"
  mkdir -p "$(dirname "$shim32")" "$(dirname "$shim64")"
  if [ ! -f "$shim32" ] || [ "$shim_source" -nt "$shim32" ]; then
    # No i386 headers are needed: the shim declares what it uses itself.
    gcc -m32 -O2 -Wall -Werror -shared -fPIC -nostdlib -o "$shim32.tmp" "$shim_source" \
      /lib/i386-linux-gnu/libc.so.6
    mv "$shim32.tmp" "$shim32"
  fi
  if [ ! -f "$shim64" ]; then
    echo 'void tes_w32shim_unused(void) {}' | gcc -O2 -shared -fPIC -x c -o "$shim64" -
  fi
  # -B 0 maps guest addresses 1:1, so that the native wineserver's accesses
  # to a client's /proc/PID/mem (ReadProcessMemory) reach the right bytes.
  cat >"$wrapper.tmp" <<EOF
#!/bin/sh
if [ "\$(cat /proc/sys/vm/mmap_min_addr)" -ge 65536 ]; then set -- -B 0 "\$@"; fi
exec $(command -v qemu-i386) -E 'LD_PRELOAD=$w32_home/\$LIB/w32shim.so' "\$@"
EOF
  chmod 755 "$wrapper.tmp"
  mv "$wrapper.tmp" "$wrapper"
  echo 65536 >"$min_addr_view"
}

# Inside the namespace (as its root): make i386 ELF programs run through the
# wrapper, then run the command.
namespace_body='
set -e
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf "%s" ":tes-i386:M::$TES_I386_MAGIC:$TES_I386_MASK:$TES_WRAPPER:F" \
  >/proc/sys/fs/binfmt_misc/register
if [ "$(cat /proc/sys/vm/mmap_min_addr)" -lt 65536 ]; then
  mount --bind "$TES_MIN_ADDR_VIEW" /proc/sys/vm/mmap_min_addr 2>/dev/null ||
    echo "wine32.sh: warning: cannot raise mmap_min_addr here; ReadProcessMemory will fail" >&2
fi
export TES_W32_INSIDE=1
exec "$@"'

# in_route CMD [ARG...]: runs CMD where 32-bit programs work: directly, or
# in the namespace (whose "root" is this user: nothing outside is touched).
in_route() {
  if tes_can_run_32bit; then
    "$@"
    return
  fi
  TES_I386_MAGIC=$i386_magic TES_I386_MASK=$i386_mask TES_WRAPPER=$wrapper \
    TES_MIN_ADDR_VIEW=$min_addr_view \
    unshare --user --map-root-user --mount bash -c "$namespace_body" wine32 "$@"
}

# The emulation (where needed) and the prepared prefix.
setup() {
  if [ "${TES_W32_INSIDE:-0}" != 1 ] && [ "$(mode)" = emulated ]; then
    build_emulation
  fi
  if [ ! -f "$tes_base_prefix/.tes-prefix-ready" ]; then
    in_route "$script_dir/setup-wine.sh"
  fi
}

# serve CMD [ARG...] (inside the route): starts the prefix's server and Wine's
# own processes with no inherited pipes (or a harness reading them would wait
# for them until the end), runs the command, stops the server - unless the
# prefix belongs to a process that started this one, which stops it itself.
serve() {
  tes_warm_prefix
  local status=0
  "$@" || status=$?
  if [ "${TES_WINE_OWN_PREFIX:-}" != "$WINEPREFIX" ] || [ "${TES_WINE_OWN_PID:-}" = "$$" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  return $status
}

run() {
  [ $# -gt 0 ] || die "usage: wine32.sh run CMD [ARG...]"
  setup
  # A copy of the prepared prefix: the Wine test's (TES_WINE_TEST), the one
  # this command inherited, or one of its own.
  if [ -z "${TES_WINEPREFIX:-}" ]; then
    if [ -n "${TES_WINE_TEST:-}" ]; then
      [ "${TES_WINE_OWN_KEY:-}" = "$(tes_prefix_key "$TES_WINE_TEST")" ] ||
        tes_claim_prefix "$TES_WINE_TEST" || die "no Wine prefix for $TES_WINE_TEST"
    elif [ -z "${TES_WINE_OWN_PREFIX:-}" ]; then
      tes_claim_prefix "${TES_WINE_RUN_NAME:-run}" || die "no Wine prefix"
    fi
  fi
  in_route "$script_dir/wine32.sh" serve "$@"
}

case "${1:-}" in
  setup) setup ;;
  mode) mode ;;
  run | serve)
    command=$1
    shift
    "$command" "$@"
    ;;
  *)
    echo "usage: wine32.sh setup | run CMD [ARG...] | mode" >&2
    exit 2
    ;;
esac
