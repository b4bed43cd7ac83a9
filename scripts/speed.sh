#!/usr/bin/env bash
# Measures the figures of docs/speed.md's tables in one run on this machine and prints them as
# the table's rows: the effects, the scaling and the mixer pinned to one core (medians of
# repetitions), intro-capture pinned to two (medians of whole runs), the MP4's bitrate and its luma
# PSNR against the Y4M, and the module renderers side by side. Run it on a quiet machine.
#
#   bash scripts/speed.sh [CORE]     CORE (default 2) for the one-core figures, CORE and CORE+1 for the capture
#
# Uses the Release build in build/ (it builds the benchmarks and tools it runs) and installs what is
# missing of ffmpeg, jq, hyperfine, xmp and openmpt123. The raw results are left in build/speed/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/apt_packages.sh
install_missing_packages speed ffmpeg time jq hyperfine xmp openmpt123
core="${1:-2}"
cores="$core,$((core + 1))"
repetitions=7
out=build/speed
rm -rf "$out"
mkdir -p "$out"
cmake --build build -j4 --target fx_bench display_bench music_bench tools_bench intro-capture xm2wav >/dev/null

# Runs a benchmark binary on one core with repetitions; results as JSON in $out/NAME.json.
bench() {
    local name="$1" binary="$2" filter="$3"
    shift 3
    taskset -c "$core" "$binary" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true --benchmark_format=json "$@" >"$out/$name.json" 2>/dev/null
}

# The median of one benchmark: its time in microseconds, or the named counter.
median() {
    local name="$1" benchmark="$2" field="${3:-real_time}"
    jq -r --arg b "${benchmark}_median" --arg f "$field" \
        '.benchmarks[] | select(.name == $b) | .[$f] | if . > 100 then round else (. * 10 | round) / 10 end' \
        "$out/$name.json"
}

# Median of the numbers on standard input.
median_of() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench fx build/bench/fx/fx_bench '.'
bench display build/bench/display/display_bench '.'
bench music build/bench/music/music_bench 'FillBlock(18|Largest|32)'
MUSIC_BENCH_SAVE_MODULE="$out/busy.xm" build/bench/music/music_bench --benchmark_filter='FillBlock18BusyChannels$' \
    --benchmark_min_time=0.01 >/dev/null 2>&1
taskset -c "$cores" build/bench/tools/tools_bench --benchmark_filter='Sink|Music|Lockstep' \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true --benchmark_format=json \
    >"$out/tools.json" 2>/dev/null

# Whole runs of the tool: a minute with one still (wall time and CPU per frame), the default show
# to MP4 (wall time).
capture=build/tools/capture/intro-capture
for _ in $(seq 5); do
    rm -rf "$out/run" && mkdir "$out/run"
    /usr/bin/time -f "%e %U %S" -a -o "$out/minute.txt" taskset -c "$cores" \
        "$capture" -q --seconds 60 --close-at 60 --png "$out/run/shots" --at 30
    rm -rf "$out/run" && mkdir "$out/run"
    /usr/bin/time -f "%e %U %S" -a -o "$out/mp4.txt" taskset -c "$cores" "$capture" -q --out "$out/run/show.mp4"
done
minute_wall=$(awk '{ print $1 }' "$out/minute.txt" | median_of)
minute_cpu=$(awk '{ printf "%.3f\n", ($2 + $3) * 1000 / 3600 }' "$out/minute.txt" | median_of)
mp4_wall=$(awk '{ print $1 }' "$out/mp4.txt" | median_of)

# The last MP4 against the Y4M of the same show, piped through a FIFO (the Y4M is 3.9 GB).
bitrate=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$out/run/show.mp4")
mkfifo "$out/run/show.y4m"
"$capture" -q --out "$out/run/show.y4m" &
ffmpeg -v error -i "$out/run/show.mp4" -i "$out/run/show.y4m" \
    -lavfi "[0:v]format=yuv444p[a];[a][1:v]psnr=stats_file=$out/psnr.txt" -f null -
wait
psnr=$(awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^mse_y:/) { sub("mse_y:", "", $i); sum += $i; ++n } }
            END { printf "%.1f", 10 * log(255 * 255 / (sum / n)) / log(10) }' "$out/psnr.txt")
rm -rf "$out/run"

# The 18-channel module to WAV by each renderer, whole process: seconds of sound (of the WAV it
# wrote) per CPU second, the CPU time averaged by hyperfine over 30 runs.
render_speed() {
    local wav="$1" command="$2"
    hyperfine -N -w 2 --runs 30 --export-json "$out/render.json" "$command" >/dev/null 2>&1 || { echo "-"; return; }
    local seconds
    seconds=$(stat -c %s "$wav" | awk '{ print ($1 - 44) / 4 / 44100 }')
    jq -r --arg s "$seconds" '.results[0] | ($s | tonumber) / (.user + .system) | round' "$out/render.json"
}
cp "$out/busy.xm" "$out/render.xm"
xm2wav_speed=$(render_speed "$out/render.wav" "build/tools/xm2wav/xm2wav $out/render.xm $out/render.wav")
# The 32-channel rili_jeu2.xm, one pass, in the ft2 mode against openmpt123: the ratio of CPU times.
cpu_time() {
    hyperfine -N -w 2 --runs 12 --export-json "$out/cpu.json" "$1" >/dev/null 2>&1 || { echo "-"; return; }
    jq -r '.results[0] | .user + .system' "$out/cpu.json"
}
cp ../shared/corpus/real2/rili_jeu2.xm "$out/rili.xm"
rili_xm2wav=$(cpu_time "build/tools/xm2wav/xm2wav -q --playback ft2 $out/rili.xm $out/rili.wav")
rili_openmpt=$(cpu_time "openmpt123 -q --render --no-float --filter 2 --repeat 0 --force $out/rili.xm")
rili_ratio=$(awk -v a="$rili_xm2wav" -v b="$rili_openmpt" 'BEGIN { printf "%.2f", a / b }')
rili_xm2wav=$(awk -v a="$rili_xm2wav" 'BEGIN { printf "%.0f", a * 1000 }')
rili_openmpt=$(awk -v a="$rili_openmpt" 'BEGIN { printf "%.0f", a * 1000 }')
xmp_speed=$(render_speed "$out/xmp.wav" "xmp -q -i linear -o $out/xmp.wav $out/render.xm")
openmpt_speed=$(render_speed "$out/render.xm.wav" "openmpt123 -q --render --no-float --filter 2 --force $out/render.xm")

cat <<EOF
| What | Figure |
|---|---|
| whole presentation frame (AVX2 / SSE2 loops) | $(median fx BM_presentation_frame) µs / $(median fx BM_presentation_frame_sse2) µs |
| light grid, grey pass / glow pass | $(median fx BM_draw_light_grid) µs / $(median fx BM_add_light_glow) µs |
| lens columns, both outlines / both refractions | $(median fx BM_update_lens_columns) µs / $(median fx BM_apply_lens_columns) µs |
| presentation text, averaged over its cycle | $(median fx show_text_over_cycle) µs |
| scaling onto 1024 x 768 / 1920 x 1080 / 3840 x 2160 | $(median display scale_onto_screen/width:1024/height:768/border:0) µs / $(median display scale_onto_screen/width:1920/height:1080/border:0) µs / $(median display scale_onto_screen/width:3840/height:2160/border:0) µs |
| mixing 18 busy channels (AVX2 / SSE2), x real time | $(median music BM_FillBlock18BusyChannels audio_s_per_cpu_s) / $(median music BM_FillBlock18BusyChannelsSse2 audio_s_per_cpu_s) |
| mixing the largest test module, x real time | $(median music BM_FillBlockLargestCorpusModule audio_s_per_cpu_s) |
| mixing 18 busy channels, \`intro\` / \`ft2\` mode, x real time | $(median music BM_FillBlock18BusyChannels audio_s_per_cpu_s) / $(median music BM_FillBlock18BusyChannelsFt2 audio_s_per_cpu_s) |
| mixing the 32-channel rili_jeu2.xm, \`intro\` / \`ft2\` mode, x real time (voices sounding) | $(median music BM_FillBlock32ChannelsIntro audio_s_per_cpu_s) / $(median music BM_FillBlock32ChannelsFt2 audio_s_per_cpu_s) ($(median music BM_FillBlock32ChannelsIntro sounding) / $(median music BM_FillBlock32ChannelsFt2 sounding)) |

| intro-capture (cores $cores) | Figure |
|---|---|
| a minute of show with one still, wall time | $minute_wall s |
| the same, the tool's whole CPU time per frame | $minute_cpu ms |
| the whole default show to MP4, wall time | $mp4_wall s ($((bitrate / 1000)) kbit/s video, $psnr dB luma PSNR against the Y4M) |
| per frame: the lockstep with the audio thread, music included (CPU of both threads) | $(median tools BM_LockstepPerFrame/process_time/real_time cpu_time) µs |
| per frame: the show's music alone | $(median tools BM_MusicPerFrame cpu_time) µs |
| per frame: the MP4's frame to ffmpeg / the Y4M at scale 1 and 2 / the sound | $(median tools BM_SinkMp4Frame cpu_time) µs / $(median tools BM_SinkY4mFrame/1 cpu_time) µs, $(median tools BM_SinkY4mFrame/2 cpu_time) µs / $(median tools BM_SinkWavFrame cpu_time) µs |
| per frame: the trace line's picture hash | $(median tools BM_SinkTraceHash cpu_time) µs |

| the 18-channel module to WAV, seconds of sound per CPU second | Figure |
|---|---|
| xm2wav / xmp -i linear / openmpt123 --filter 2 | ${xm2wav_speed}x / ${xmp_speed}x / ${openmpt_speed}x |
| rili_jeu2.xm (32 channels) in the ft2 mode, CPU time of xm2wav / openmpt123 | ${rili_xm2wav} ms / ${rili_openmpt} ms (${rili_ratio}x) |
EOF
