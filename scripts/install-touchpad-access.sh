#!/usr/bin/env bash
# Installs the udev rule that lets the logged-in user read the touchpad (and only the
# touchpad), then makes udev apply it to the devices already present.
#
#   scripts/install-touchpad-access.sh          asks before changing anything
#   scripts/install-touchpad-access.sh --yes    does not ask
#   scripts/install-touchpad-access.sh --remove takes the rule and the access away again
#
# It never runs unattended in CI: with CI set, or without a terminal and without --yes, it
# only says what it would do.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
rule_name="70-padloom-touchpad.rules"
source_rule=""
for candidate in "$here/../resources/udev/$rule_name" "$here/../udev/$rule_name"; do
  if [ -f "$candidate" ]; then source_rule="$candidate"; break; fi
done
target_dir="${PADLOOM_UDEV_RULES_DIR:-/etc/udev/rules.d}"
dev_input="${PADLOOM_DEV_INPUT:-/dev/input}"
target="$target_dir/$rule_name"

assume_yes=0
remove=0
for arg in "$@"; do
  case "$arg" in
    --yes|-y) assume_yes=1 ;;
    --remove) remove=1 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

if [ "$remove" -eq 1 ]; then
  what="remove $target"
else
  if [ -z "$source_rule" ]; then
    echo "cannot find $rule_name next to this script" >&2
    exit 1
  fi
  what="install $target (touchpads only, for the user logged in at this seat)"
fi

if [ -n "${CI:-}" ]; then
  echo "CI: not changing the system; would $what"
  exit 0
fi
if [ "$assume_yes" -eq 0 ]; then
  if [ ! -t 0 ]; then
    echo "not a terminal: run with --yes to $what"
    exit 1
  fi
  read -r -p "This will $what and reload udev. Continue? [y/N] " answer
  case "$answer" in
    y|Y|yes|YES) ;;
    *) echo "nothing changed"; exit 1 ;;
  esac
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# The touchpads udev knows of, as device nodes.
touchpads() {
  local node
  for node in "$dev_input"/event*; do
    [ -e "$node" ] || continue
    if udevadm info --query=property --name="$node" 2>/dev/null | grep -qx 'ID_INPUT_TOUCHPAD=1'; then
      echo "$node"
    fi
  done
}

# Whether udev still gives the node to the user at the seat (another rule may do so too).
tagged_uaccess() {
  udevadm info --query=property --name="$1" 2>/dev/null |
    grep -E '^(CURRENT_TAGS|TAGS)=' | grep -q ':uaccess:'
}

if [ "$remove" -eq 1 ]; then
  $sudo rm -f "$target"
else
  $sudo install -D -m 0644 "$source_rule" "$target"
fi
$sudo udevadm control --reload-rules
# Re-run the rules for touchpads only: a change event for every input device would make the
# display server re-add each keyboard and mouse and lose their runtime settings.
$sudo udevadm trigger --subsystem-match=input --property-match=ID_INPUT_TOUCHPAD=1 --action=change
$sudo udevadm settle --timeout=10 || echo "udev is still busy; the change may take a moment"

if [ "$remove" -eq 0 ]; then
  echo "done: $what"
  readable=""
  for node in $(touchpads); do
    if [ -r "$node" ]; then readable="$node"; fi
  done
  if [ -n "$readable" ]; then
    echo "Pad mode can read the touchpad now (no need to log out)."
  elif [ "$(id -u)" -eq 0 ]; then
    echo "Pad mode can read the touchpad for the user logged in at this seat."
  else
    echo "The rule is in place; the touchpad becomes readable at the next login or when it is reconnected."
  fi
  exit 0
fi

# logind grants access to tagged devices and takes it away only from devices that are still
# tagged, so a touchpad that lost its tag keeps the user's access until the next login. Take
# the user entries away here; without the acl tools, say when it ends.
left=0
for node in $(touchpads); do
  tagged_uaccess "$node" && continue
  if command -v getfacl >/dev/null 2>&1 && command -v setfacl >/dev/null 2>&1; then
    for entry in $(getfacl -cp "$node" 2>/dev/null | grep -E '^user:[^:]+:' | cut -d: -f2); do
      $sudo setfacl -x "u:$entry" "$node" || left=1
    done
  else
    left=1
  fi
done
echo "done: $what"
if [ "$left" -eq 0 ]; then
  echo "Access to the touchpad is withdrawn now."
else
  echo "Access to the touchpad ends at the next login or when the touchpad is reconnected."
fi
