#!/usr/bin/env bash
# Runs a test program that asks for pictures of the screen (tests/ui/ScreenRequest.h) and
# takes them: each NAME.request written into FOLDER is answered with FOLDER/NAME.png, the
# whole X screen as ImageMagick's import sees it. The test's exit code is this script's.
#
#   photographed.sh FOLDER COMMAND...
set -uo pipefail
folder=${1:?usage: photographed.sh FOLDER COMMAND...}
shift
mkdir -p "$folder"
rm -f "$folder"/*.request "$folder"/*.png
folder=$(cd "$folder" && pwd)
# The test reads the folder as a Windows path under Wine; Z: is the Linux root there.
export QVU_SCREENSHOT_DIR="Z:${folder//\//\\}"

"$@" &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
  for request in "$folder"/*.request; do
    [ -e "$request" ] || continue
    name=${request%.request}
    rm -f "$request"
    import -window root "png:$name.part" && mv "$name.part" "$name.png"
  done
  sleep 0.1
done
wait "$test_pid"
