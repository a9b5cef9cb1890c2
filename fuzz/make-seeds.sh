#!/usr/bin/env bash
# Writes the fuzz targets' seed corpus into OUTDIR/<target>/: short real audio files made with
# ffmpeg and lame, and text seeds. Run by the build; nothing it makes belongs in the source tree.
# Usage: make-seeds.sh OUTDIR
set -euo pipefail
out="${1:?usage: make-seeds.sh OUTDIR}"
ffmpeg="${FFMPEG:-ffmpeg}"
lame="${LAME:-lame}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"/{reader_wav,reader_mpeg,reader_mpeg_segments,reader_ffmpeg,settings_text,movie_commands,desktop_entry}

# A tenth of a second of two tones (then whatever a format needs): a few KB a file.
audio() { # NAME DURATION RATE CHANNELS FFMPEG-OUTPUT-OPTIONS...
    local name="$1" duration="$2" rate="$3" channels="$4"
    shift 4
    "$ffmpeg" -nostdin -v error -y -f lavfi \
        -i "aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(1250*2*PI*t):s=$rate:d=$duration" \
        -ac "$channels" "$@" "$name"
}

# WAV and AIFF: libsndfile's formats, chunk layouts, and MPEG audio inside WAV.
w="$out/reader_wav"
audio "$w/pcm16-stereo.wav" 0.05 11025 2 -c:a pcm_s16le
audio "$w/pcm8-mono.wav" 0.1 8000 1 -c:a pcm_u8
audio "$w/pcm24-stereo.wav" 0.02 48000 2 -c:a pcm_s24le
audio "$w/pcm32-mono.wav" 0.05 8000 1 -c:a pcm_s32le
audio "$w/float32-stereo.wav" 0.02 22050 2 -c:a pcm_f32le
audio "$w/float64-mono.wav" 0.05 8000 1 -c:a pcm_f64le
audio "$w/alaw-mono.wav" 0.2 8000 1 -c:a pcm_alaw
audio "$w/mulaw-mono.wav" 0.2 8000 1 -c:a pcm_mulaw
audio "$w/ima-adpcm.wav" 0.2 11025 2 -c:a adpcm_ima_wav
audio "$w/ms-adpcm.wav" 0.2 8000 1 -c:a adpcm_ms
audio "$w/gsm.wav" 0.1 8000 1 -c:a libgsm_ms
audio "$w/six-channels.wav" 0.02 8000 6 -c:a pcm_s16le
audio "$w/info-list.wav" 0.05 8000 2 -c:a pcm_s16le -metadata title=Seed -metadata artist=Fuzz
audio "$w/bext.wav" 0.05 8000 1 -c:a pcm_s16le -write_bext 1
audio "$w/rf64.wav" 0.05 8000 2 -c:a pcm_s16le -rf64 always
audio "$w/mp3-in-wav.wav" 0.3 22050 1 -c:a libmp3lame -b:a 32k -f wav
audio "$w/mp2-in-wav.wav" 0.2 22050 1 -c:a mp2 -b:a 32k -f wav
audio "$w/big-endian.aiff" 0.05 8000 2 -c:a pcm_s16be -f aiff
# Written to a pipe, the sizes are never filled in: a recording that was never finished.
audio - 0.05 8000 1 -c:a pcm_s16le -f wav >"$w/unfinished.wav"
# Little-endian fields for the hand-made layouts.
le32() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
le16() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
# The data size zeroed, as some streaming writers leave it.
cp "$w/pcm16-stereo.wav" "$w/zero-data-size.wav"
at="$(grep -obUa data "$w/zero-data-size.wav" | head -n 1 | cut -d: -f1)"
printf '\0\0\0\0' | dd of="$w/zero-data-size.wav" bs=1 seek=$((at + 4)) conv=notrunc status=none
# A fact chunk and an odd-sized chunk before the data, and a chunk after it.
"$ffmpeg" -nostdin -v error -y -f lavfi -i "sine=f=440:r=8000:d=0.05" -ac 2 -f s16le \
    "$work/samples.raw"
bytes="$(stat -c %s "$work/samples.raw")"
{
    printf 'RIFF'
    printf "$(le32 $((4 + 24 + 12 + 12 + 8 + bytes + 12)))"
    printf 'WAVEfmt '
    printf "$(le32 16)$(le16 1)$(le16 2)$(le32 8000)$(le32 32000)$(le16 4)$(le16 16)"
    printf "fact$(le32 4)$(le32 $((bytes / 4)))"
    printf "junk$(le32 3)abc\\0"
    printf "data$(le32 "$bytes")"
    cat "$work/samples.raw"
    printf "LIST$(le32 4)INFO"
} >"$w/extra-chunks.wav"

# MPEG audio: Layer III at MPEG-1, -2 and -2.5 rates, CBR and VBR, tags, Layer II, free format.
m="$out/reader_mpeg"
audio "$m/cbr-info-tag.mp3" 0.2 44100 2 -c:a libmp3lame -b:a 32k
audio "$m/cbr-bare.mp3" 0.2 32000 2 -c:a libmp3lame -b:a 32k -write_xing 0
audio "$m/vbr-xing.mp3" 0.3 22050 1 -c:a libmp3lame -q:a 6
audio "$m/mpeg2-24000.mp3" 0.3 24000 1 -c:a libmp3lame -b:a 16k
audio "$m/mpeg25-8000.mp3" 0.5 8000 1 -c:a libmp3lame -b:a 8k
audio "$m/id3v2.mp3" 0.2 16000 1 -c:a libmp3lame -b:a 16k -id3v2_version 3 -metadata title=Seed
audio "$m/id3v1.mp3" 0.2 16000 1 -c:a libmp3lame -b:a 16k -write_id3v1 1 -metadata title=Seed
audio "$m/layer2.mp2" 0.2 32000 1 -c:a mp2 -b:a 32k -f mp2
audio "$work/free-source.wav" 0.2 16000 1 -c:a pcm_s16le
"$lame" --quiet --freeformat -b 24 "$work/free-source.wav" "$m/free-format.mp3"
# Cut short inside a frame.
head -c 700 "$m/cbr-info-tag.mp3" >"$m/cut-short.mp3"

# Long enough at a low bit rate to be cut into several segments of the fuzz target's 8 frames
# (it plans none within 48 frames): 2 to 5 KB a file.
p="$out/reader_mpeg_segments"
audio "$p/cbr-44100.mp3" 1.6 44100 1 -c:a libmp3lame -b:a 32k
audio "$p/vbr-22050-stereo.mp3" 3 22050 2 -c:a libmp3lame -q:a 9
audio "$p/mpeg25-8000.mp3" 4 8000 1 -c:a libmp3lame -b:a 8k
audio "$p/layer2.mp2" 1.6 32000 1 -c:a mp2 -b:a 32k -f mp2
audio "$work/segments-source.wav" 3 16000 1 -c:a pcm_s16le
"$lame" --quiet --freeformat -b 8 "$work/segments-source.wav" "$p/free-format.mp3"
# Junk and a tag between frames, in the middle of the stream.
audio "$work/half.mp3" 1 44100 1 -c:a libmp3lame -b:a 32k -write_xing 0
{ cat "$work/half.mp3"; printf 'junk between frames'; cat "$work/half.mp3"; } >"$p/junk-inside.mp3"
{ cat "$work/half.mp3"; printf 'ID3\x03\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x00\x00\x00'
    cat "$work/half.mp3"; } >"$p/id3-inside.mp3"
audio "$p/mp3-in-wav.wav" 3 8000 1 -c:a libmp3lame -b:a 8k -f wav

# What FFmpeg reads: program and transport streams, and the other containers it is allowed.
f="$out/reader_ffmpeg"
audio "$f/program-stream-mp2.mpg" 0.2 32000 1 -c:a mp2 -b:a 32k -f mpeg
audio "$f/program-stream-mp3.mpg" 0.2 22050 1 -c:a libmp3lame -b:a 16k -f mpeg
audio "$f/program-stream-lpcm.vob" 0.02 48000 2 -c:a pcm_s16be -f vob
audio "$f/program-stream-ac3.mpg" 0.1 48000 2 -c:a ac3 -b:a 64k -f mpeg
audio "$f/transport-stream.ts" 0.1 32000 1 -c:a mp2 -b:a 32k -f mpegts
"$ffmpeg" -nostdin -v error -y -f lavfi -i "testsrc=size=16x16:rate=25:d=0.12" -f lavfi \
    -i "sine=f=440:r=32000:d=0.2" -c:v mpeg1video -c:a mp2 -b:a 32k -ac 1 -f mpeg \
    "$f/program-stream-video.mpg"
audio "$f/audio.flac" 0.1 8000 1 -c:a flac
audio "$f/audio.ogg" 0.1 8000 1 -c:a libvorbis
audio "$f/audio.au" 0.05 8000 1 -c:a pcm_s16be -f au
audio "$f/audio.caf" 0.05 8000 1 -c:a pcm_s16le -f caf
audio "$f/audio.w64" 0.05 8000 1 -c:a pcm_s16le -f w64

# Text: conversions, key paths, value names and values, NUL-separated.
t="$out/settings_text"
printf 'HKEY_LOCAL_MACHINE\\Software\\KestrovaConversion\\Settings\0mainDecodePath\0/home/user/Music' >"$t/settings-path"
printf 'HKEY_CURRENT_USER\\A\\b\0Name\0text\0HKEY_CURRENT_USER\0\0root value\0HKEY_NOPE\\x\0v\0w' >"$t/roots"
printf 'HKEY_CLASSES_ROOT\\\\x\0n\0v\0HKEY_USERS\\\0n\0v\0Software\\x\0n\0v' >"$t/malformed-paths"
printf ' 7 \0-32768\x0032767\x0032768\0 1.5e2\0-0.5\x002.5\0.5\x005.\x001e400\0True\0false\0x' >"$t/numbers"
printf 'caf\xC3\xA9\0\xF0\x9F\x8E\xB5\0\xED\xA0\x80\0\xC0\xAF\0\xF4\x90\x80\x80\0\xE2\x82' >"$t/utf8"

# Movie records: commands, variables the movie changes, open-dialog answers.
c="$out/movie_commands"
printf '_root.wavAsOriginal\0false\n_root.wavNormalize\0 1 \n_root.wavNormalizeValue\x0055.5\nwavoptionupdated\n' >"$c/wav-options"
printf '_root.mp3Preset\x003\n_root.mp3CurrentBitrate\x009\nmp3optionupdated\nbitrateslider\npresetupdated\x004\npresetupdated\0x\n' >"$c/mp3-options"
printf '@open\0tone.wav\0missing.mp3\naddfile\n_root.currItem\x001\nremovefile\naddfile\nuserpressok\n' >"$c/file-list"
printf '@open\0tone.wav\naddfile\nstartconversion\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n' >"$c/convert"
printf '@open\0tone.wav\naddfile\nstartconversion\ncancel\nstartconversion\nremoveall\n' >"$c/cancel-and-restart"
printf '_root.mainToSameFolder\0False\nmainoption\nbrowse\n@open\0tone.wav\naddfile\nstartconversion\nquit\n' >"$c/home-output-and-quit"
printf 'about\nhelp\nmini\ndrag\nremoveall\nclose_options\n' >"$c/window"

# Program folder, then the data folder after a NUL.
d="$out/desktop_entry"
printf '/usr/lib/kestrova' >"$d/plain"
printf '/opt/my "best" programs/$HOME `id` back\\slash' >"$d/shell-characters"
printf '/opt/100%% %%F sure\0home/u/.local/share' >"$d/percent"
printf '/opt/Musik f\xC3\xBCr \xC3\x85sa' >"$d/non-ascii"
printf 'relative/folder' >"$d/relative"
printf '/opt/two\nlines' >"$d/newline"
printf '/opt/100%%\0home/50%%' >"$d/percent-twice"
