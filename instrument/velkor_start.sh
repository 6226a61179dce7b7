#!/bin/sh
# velkor_start.sh [<settings file>]: the instrument in Pd without a window, at real-time
# priority, with the audio interface, sample rate, block size and latency of the settings
# file (see velkor.settings; without one, Pd's first device at 44100 Hz). The loops are
# kept in velkor-loops in the current folder. velkor@.service runs it at boot.
here=$(cd "$(dirname "$0")" && pwd) || exit 1

VELKOR_PD=pd
VELKOR_AUDIO_API=alsa
VELKOR_AUDIO_DEVICE=
VELKOR_SAMPLE_RATE=44100
VELKOR_BLOCK_SIZE=64
VELKOR_AUDIO_BUFFER_MS=10
VELKOR_MIDI_DEVICE=
VELKOR_MIDI_MAP=
VELKOR_PD_FLAGS=
if [ -n "${1:-}" ]; then
  if [ ! -r "$1" ]; then
    echo "velkor_start.sh: cannot read the settings file $1" >&2
    exit 1
  fi
  case $1 in
    */*) . "$1" ;;
    *) . "./$1" ;;
  esac
fi

set -- -nogui -rt "-$VELKOR_AUDIO_API" -r "$VELKOR_SAMPLE_RATE" \
  -audiobuf "$VELKOR_AUDIO_BUFFER_MS" -blocksize "$VELKOR_BLOCK_SIZE" \
  -inchannels 2 -outchannels 2
if [ -n "$VELKOR_AUDIO_DEVICE" ]; then
  set -- "$@" -audiodev "$VELKOR_AUDIO_DEVICE"
fi
if [ -n "$VELKOR_MIDI_DEVICE" ]; then
  set -- "$@" -mididev "$VELKOR_MIDI_DEVICE"
else
  set -- "$@" -nomidi
fi
if [ -n "$VELKOR_MIDI_MAP" ]; then
  set -- "$@" -send "velkor-midi-map $VELKOR_MIDI_MAP"
fi
# A stop (SIGTERM, which systemd sends to this script alone) ends Pd with SIGINT, on which
# it quits as on "pd quit": the recorders write the samples they still hold into the loop
# files. A SIGTERM would end Pd at once and cut the tail of a take that was running.
pd=
trap '[ -z "$pd" ] || { kill -INT "$pd"; wait "$pd"; }; exit 0' TERM
# The extra flags are separate words.
# shellcheck disable=SC2086
"$VELKOR_PD" "$@" $VELKOR_PD_FLAGS -open "$here/velkor_instrument.pd" &
pd=$!
wait "$pd"
