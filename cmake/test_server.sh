#!/bin/sh
# cmake/test_server.sh start DIR SERVER | stop DIR
# The Linux tomekeep-server that the Windows suites talk to (a ctest fixture). start makes a
# fresh data folder in DIR with accounts whose API keys go to DIR/keys, one a line, serves it on
# a free loopback port with its output in files (so ctest's pipes are let go at once) and writes
# the address to DIR/url; stop ends it.
set -eu
dir=$2
case $1 in
start)
  server=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  i=1
  while [ $i -le 32 ]; do
    "$server" account add "account$i@example.com" --data "$dir/data" >>"$dir/keys"
    i=$((i + 1))
  done
  setsid "$server" serve --listen 127.0.0.1:0 --data "$dir/data" </dev/null >"$dir/out" 2>"$dir/err" &
  echo $! >"$dir/pid"
  i=0
  while [ $i -lt 100 ]; do
    line=$(head -n 1 "$dir/out")
    case $line in
    "listening on "*)
      echo "${line#listening on }" >"$dir/url"
      exit 0
      ;;
    esac
    sleep 0.1
    i=$((i + 1))
  done
  cat "$dir/err" >&2
  exit 1
  ;;
stop)
  kill "$(cat "$dir/pid")" 2>/dev/null || true
  ;;
esac
