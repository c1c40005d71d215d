#!/usr/bin/env bash
# Installs the udev rule that lets the logged-in user read the touchpad (and only the
# touchpad), then makes udev apply it to the devices already present.
#
#   scripts/install-touchpad-access.sh          asks before changing anything
#   scripts/install-touchpad-access.sh --yes    does not ask
#   scripts/install-touchpad-access.sh --remove takes the rule away again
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
target_dir="/etc/udev/rules.d"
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

if [ "$remove" -eq 1 ]; then
  $sudo rm -f "$target"
else
  $sudo install -D -m 0644 "$source_rule" "$target"
fi
$sudo udevadm control --reload-rules
# Re-run the rules for input devices so the change applies without a reboot or re-login.
$sudo udevadm trigger --subsystem-match=input --action=change
echo "done: $what"
if [ "$remove" -eq 0 ]; then
  echo "Pad mode can read the touchpad now (no need to log out)."
fi
