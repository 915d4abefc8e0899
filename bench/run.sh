#!/usr/bin/env bash
# Copy speed and memory of fitsparts against the standard tools.
#
#   bench/run.sh [--smoke] [--hdus] [--checksums] [--pairs N] [PROGRAM]
#
# PROGRAM is the fitsparts binary to measure (default: build/fitsparts,
# built first when it is missing). The inputs are made in a temporary
# directory and removed at the end. Every program case is run the way a
# script user runs it, answers piped into standard input, in the temporary
# directory, and its standard-tool counterpart is run right after it: A B A
# B ..., N pairs (default 5), after one untimed pair whose outputs are
# compared byte for byte. The copies are also set against the physical floor,
# `cat SRC > OUT` copying the whole source in the kernel (copy_file_range),
# run third in each round: A B F A B F ... The extraction and the join are
# also run through the command line (img big.fit, join HDR DATA), each
# against the same menu run, to show that the front end costs nothing, and
# the extraction with --sync against without, to show what durability costs.
# A header of 10,000 cards goes through choices 1, 2 and 11 beside astropy.
# Before each timed run the outputs of the last one
# are removed and the file system is synced, so that no run starts with
# another's dirty pages; the inputs stay in the page cache.
#
# Wall time is the script's own clock ($EPOCHREALTIME) around the whole
# pipeline; peak resident set is /usr/bin/time's %M (the wait4 rusage) of
# the program or tool process alone.
#
# --smoke runs every copy case once on 4 MiB inputs (the input cases on a
# 4 MiB line and 1 s of /dev/zero), checks the outputs and judges no
# target: a quick check that the benchmark and the copies still work.
#
# --hdus runs only the cases of the HDU operations (bench/hdu_cases.sh):
# list of a file of 50,000 small HDUs and of a 2 GiB file of 10 HDUs, split
# of that file and join of its manifest against `cat FILE > OUT`, in turns.
#
# --checksums runs only the checksum cases (bench/checksum_cases.sh): verify
# of a sealed 2 GiB file against dd, and join --checksum against the plain
# join.
set -euo pipefail

smoke=0
only_hdus=0
only_checksums=0
pairs=5
program=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --hdus) only_hdus=1 ;;
    --checksums) only_checksums=1 ;;
    --pairs) pairs="$2"; shift ;;
    -h|--help) sed -n '2,37p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) program="$1" ;;
  esac
  shift
done

root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -z "$program" ]]; then
  program="$root/build/fitsparts"
  if [[ ! -x "$program" ]]; then
    echo "== building $program"
    cmake -S "$root" -B "$root/build" >/dev/null
    cmake --build "$root/build" -j --target fitsparts >/dev/null
  fi
fi
program="$(realpath "$program")"
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }

if [[ $smoke -eq 1 ]]; then
  big=$((4 * 1024 * 1024)); mid=$((1024 * 1024)); pairs=1
  big_label="4 MiB"; mid_label="1 MiB"
else
  big=$((1024 * 1024 * 1024)); mid=$((128 * 1024 * 1024))
  big_label="1 GiB"; mid_label="128 MiB"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/fitsparts-bench.XXXXXX")"
trap 'cd /; rm -rf "$work"' EXIT
cd "$work"

# ---- inputs ---------------------------------------------------------------

# header FILE CARD...: the cards, each padded to 80 bytes, then an END card,
# padded with blanks to whole 2880-byte blocks.
header() {
  local file="$1"; shift
  { for card in "$@" END; do printf '%-80s' "$card"; done; } > "$file"
  local size; size=$(stat -c %s "$file")
  local pad=$(( (2880 - size % 2880) % 2880 ))
  head -c "$pad" /dev/zero | tr '\0' ' ' >> "$file"
}

# settle FILE...: the files in the page cache as files read from the disk
# are. A file just written keeps the pages its writer made: big.data, written
# by head in small writes, was read by every copy about a third slower than
# the same bytes written by cat, and the floor reads the one while the
# program reads the other. Each file is written out, dropped from the cache
# and read back once, so that the program and what it is set against read
# alike, and from memory.
settle() {
  sync
  local file
  for file in "$@"; do dd if="$file" iflag=nocache count=0 status=none; done
  cat "$@" > /dev/null
}

echo "== making inputs in $work"
head -c "$big" /dev/urandom > big.data
if [[ $only_hdus -eq 0 && $only_checksums -eq 0 ]]; then
head -c "$mid" /dev/urandom > mid.data
header big.hdr "SIMPLE  =                    T" "BITPIX  =                    8" \
  "NAXIS   =                    1" "$(printf 'NAXIS1  = %20d' "$big")"
header mid.hdr "SIMPLE  =                    T" "BITPIX  =                    8" \
  "NAXIS   =                    1" "$(printf 'NAXIS1  = %20d' "$mid")"
header tab.primary "SIMPLE  =                    T" "BITPIX  =                    8" \
  "NAXIS   =                    0" "EXTEND  =                    T"
header tab.extension "XTENSION= 'BINTABLE'" "BITPIX  =                    8" \
  "NAXIS   =                    2" "NAXIS1  =                 1024" \
  "$(printf 'NAXIS2  = %20d' $((big / 1024)))" "PCOUNT  =                    0" \
  "GCOUNT  =                    1" "TFIELDS =                    1" "TFORM1  = '1024B   '"
cat big.hdr big.data > big.fit              # extraction source
cat mid.hdr mid.data > mid.fit              # the smaller one, for memory
cat tab.primary tab.extension big.data > tab.fit      # split source
cp big.hdr join.hdr; ln big.data join.img   # join inputs
# Everything read once, so that every run finds it in the page cache.
settle big.fit mid.fit tab.fit join.hdr join.img
fi

# ---- measuring ------------------------------------------------------------

wall=0 rss=0
# timed OUTPUT_OR_- COMMAND...: runs the command with /usr/bin/time, standard
# output to OUTPUT; sets wall (s) and rss (KiB).
timed() {
  local out="$1"; shift
  local t0=$EPOCHREALTIME
  if [[ "$out" == - ]]; then
    /usr/bin/time -f %M -o time.out "$@"
  else
    /usr/bin/time -f %M -o time.out "$@" > "$out"
  fi
  local t1=$EPOCHREALTIME
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
  rss=$(tail -n 1 time.out)
}

# program ANSWERS: the program fed ANSWERS through a pipe, its screen to
# screen.log; sets wall and rss.
run_program() {
  local answers="$1"
  local t0=$EPOCHREALTIME
  printf "$answers" | /usr/bin/time -f %M -o time.out "$program" > screen.log
  local t1=$EPOCHREALTIME
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
  rss=$(tail -n 1 time.out)
  if ! grep -q "File creation done." screen.log || grep -q "Can't" screen.log; then
    echo "the program did not report success; its screen:" >&2
    tail -c 600 screen.log >&2
    exit 1
  fi
}

# run_cli ARGS...: the program on its command line, standard input from
# /dev/null and its messages to cli.err; sets wall and rss.
run_cli() {
  local t0=$EPOCHREALTIME
  local status=0
  /usr/bin/time -f %M -o time.out "$program" "$@" < /dev/null > cli.log 2> cli.err || status=$?
  local t1=$EPOCHREALTIME
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
  rss=$(tail -n 1 time.out)
  if [[ $status -ne 0 || -s cli.err ]]; then
    echo "the command line failed (status $status):" >&2
    cat cli.err >&2
    exit 1
  fi
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.4f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1; }
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
fresh() { rm -f "$@"; sync -f . 2>/dev/null || sync; }

rows=()
verdicts=()
extra=()        # further outputs of the program case, removed with the others
extra_check=""  # and the check of them after the untimed run
floor_source="" # the case's source, copied whole by cat as the floor
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
# copy_case NAME ANSWERS PROGRAM_OUTPUT TOOL_OUTPUT TOOL_COMMAND...
copy_case() {
  local name="$1" answers="$2" prog_out="$3" tool_out="$4"; shift 4
  # The untimed round: both outputs must be the same bytes, and the floor's
  # the whole source.
  fresh "$prog_out" "$tool_out" floor.out "${extra[@]}"
  run_program "$answers"
  [[ -z "$extra_check" ]] || eval "$extra_check"
  timed "$tool_out" "$@"
  cmp "$prog_out" "$tool_out" || { echo "$name: the outputs differ" >&2; exit 1; }
  timed floor.out cat "$floor_source"
  [[ $(stat -c %s floor.out) == $(stat -c %s "$floor_source") ]] ||
    { echo "$name: the floor's copy is short" >&2; exit 1; }
  local pw=() tw=() fw=() ratios=() floor_ratios=() rs=()
  for ((i = 0; i < pairs; i++)); do
    fresh "$prog_out" "$tool_out" floor.out "${extra[@]}"
    run_program "$answers"; pw+=("$wall"); rs+=("$rss"); local a=$wall
    fresh "$prog_out" "$tool_out" floor.out "${extra[@]}"
    timed "$tool_out" "$@"; tw+=("$wall"); local b=$wall
    fresh "$prog_out" "$tool_out" floor.out "${extra[@]}"
    timed floor.out cat "$floor_source"; fw+=("$wall"); local f=$wall
    ratios+=("$(ratio "$a" "$b")"); floor_ratios+=("$(ratio "$a" "$f")")
  done
  fresh "$prog_out" "$tool_out" floor.out
  case_prog=$(median "${pw[@]}"); case_tool=$(median "${tw[@]}")
  case_ratio=$(median "${ratios[@]}"); case_rss=$(maximum "${rs[@]}")
  case_floor=$(median "${fw[@]}"); case_floor_ratio=$(median "${floor_ratios[@]}")
  echo "   $name: program ${pw[*]}; tool ${tw[*]}; floor ${fw[*]}"
}
# floor_row NAME LIMIT: the case's row against the floor.
floor_row() {
  rows+=("$1 against the floor | cat $floor_source > OUT | $case_prog | $case_floor | $case_floor_ratio | $(mib "$case_rss") | <= $2")
  verdicts+=("$(judge "$case_floor_ratio" "$2")")
  peak_rss=$(maximum "$peak_rss" "$case_rss")
}
peak_rss=0  # the largest peak resident set of any copy

kib_limit() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "yes" : "NO" }'; }
judge() {  # judge VALUE LIMIT: "yes" when VALUE <= LIMIT
  awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "yes" : "NO" }'
}

source "$root/bench/hdu_cases.sh"
source "$root/bench/checksum_cases.sh"

if [[ $only_hdus -eq 0 && $only_checksums -eq 0 ]]; then
echo "== copies, $pairs rounds each (program, tool, floor)"
floor_source=big.fit
copy_case "extraction" '3\nbig.fit\n\n\n0\n' big.img tail.out tail -c +2881 big.fit
rows+=("extraction $big_label (choice 3) | tail -c +2881 | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.10")
verdicts+=("$(judge "$case_ratio" 1.10)")
floor_row "extraction (choice 3)" 0.90
big_rss=$case_rss

# The join's floor: the same bytes as its output, from one file.
floor_source=big.fit
copy_case "join" '6\njoin.hdr\njoin.img\n\n\n0\n' join.fit cat.out cat join.hdr join.img
rows+=("join $big_label (choice 6) | cat HDR DATA | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.00")
verdicts+=("$(judge "$case_ratio" 1.00)")
floor_row "join (choice 6)" 0.85

extra=(tab.hdr tab.hdx)
extra_check='cmp tab.hdr tab.primary && cmp tab.hdx tab.extension || { echo "split: the headers differ" >&2; exit 1; }'
floor_source=tab.fit
copy_case "split" '7\ntab.fit\n\n\n0\n' tab.tab tail.out tail -c +5761 tab.fit
fresh "${extra[@]}"; extra=(); extra_check=""
rows+=("split $big_label BINTABLE (choice 7) | tail -c +5761 | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.10")
verdicts+=("$(judge "$case_ratio" 1.10)")
floor_row "split (choice 7)" 0.90

# ---- the command line against the menu: the same copy, the same code -------
# front_case NAME ANSWERS OUTPUT ARGS...: the menu fed ANSWERS and the
# command line with ARGS, after one untimed pair whose outputs are compared
# byte for byte; the ratio is command line / menu. The two take turns at
# going first (A B, B A, ...), so that neither gains from its place in the
# pair, and the pairs are twice as many as the other cases': a target this
# close needs them.
front_case() {
  local name="$1" answers="$2" out="$3"; shift 3
  fresh "$out" menu.out
  run_program "$answers"; mv "$out" menu.out
  run_cli "$@"
  cmp "$out" menu.out || { echo "$name: the command line's output differs" >&2; exit 1; }
  local mw=() cw=() ratios=() rs=() a b
  for ((i = 0; i < 2 * pairs; i++)); do
    if ((i % 2 == 0)); then
      fresh "$out" menu.out
      run_program "$answers"; mw+=("$wall"); a=$wall
      fresh "$out"
      run_cli "$@"; cw+=("$wall"); rs+=("$rss"); b=$wall
    else
      fresh "$out" menu.out
      run_cli "$@"; cw+=("$wall"); rs+=("$rss"); b=$wall
      fresh "$out"
      run_program "$answers"; mw+=("$wall"); a=$wall
    fi
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", b / a }')")
  done
  fresh "$out" menu.out
  case_prog=$(median "${cw[@]}"); case_tool=$(median "${mw[@]}")
  case_ratio=$(median "${ratios[@]}"); case_rss=$(maximum "${rs[@]}")
  echo "   $name: menu ${mw[*]}; command line ${cw[*]}"
}

echo "== the command line against the menu, $((2 * pairs)) pairs each (in turns)"
front_case "extraction, command line" '3\nbig.fit\n\n\n0\n' big.img img big.fit
rows+=("extraction $big_label, command line (img big.fit) | the menu (choice 3) | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.02")
verdicts+=("$(judge "$case_ratio" 1.02)")
front_case "join, command line" '6\njoin.hdr\njoin.img\n\n\n0\n' join.fit join join.hdr join.img
rows+=("join $big_label, command line (join HDR DATA) | the menu (choice 6) | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.02")
verdicts+=("$(judge "$case_ratio" 1.02)")

# ---- durability on request: the extraction with --sync against without ---
# The same command line with and without --sync, in turns, after one untimed
# pair whose outputs are compared; the ratio is synced / plain. The plain
# run's pages go to the disk after it ends (the next fresh waits for them),
# the synced run's before it ends: the row is the price of that wait, with
# no target.
echo "== the extraction with --sync, $pairs pairs (in turns)"
fresh big.img sync.out
run_cli img big.fit; mv big.img sync.out
run_cli img --sync big.fit
cmp big.img sync.out || { echo "--sync: the output differs" >&2; exit 1; }
sw=() nw=() sync_ratios=() rs=()
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    fresh big.img sync.out; run_cli img big.fit; nw+=("$wall"); a=$wall
    fresh big.img; run_cli img --sync big.fit; sw+=("$wall"); rs+=("$rss"); b=$wall
  else
    fresh big.img sync.out; run_cli img --sync big.fit; sw+=("$wall"); rs+=("$rss"); b=$wall
    fresh big.img; run_cli img big.fit; nw+=("$wall"); a=$wall
  fi
  sync_ratios+=("$(ratio "$b" "$a")")
done
fresh big.img sync.out
echo "   --sync: plain ${nw[*]}; synced ${sw[*]}"
rows+=("extraction $big_label, command line with --sync (img --sync big.fit) | the same without --sync | $(median "${sw[@]}") | $(median "${nw[@]}") | $(median "${sync_ratios[@]}") | $(mib "$(maximum "${rs[@]}")") | measured")
verdicts+=("-")

# ---- the joins against the floor, at half and twice the big size -----------
# Each join through the command line against cat of the one file that holds
# the same bytes as its output, A F A F ...
# join_floor_case NAME FLOOR_SOURCE OUTPUT ARGS...
join_floor_case() {
  local name="$1" source="$2" out="$3"; shift 3
  fresh "$out" floor.out
  run_cli "$@"
  cmp "$out" "$source" || { echo "$name: the output differs" >&2; exit 1; }
  local pw=() fw=() ratios=() rs=() a f
  for ((i = 0; i < pairs; i++)); do
    fresh "$out" floor.out
    run_cli "$@"; pw+=("$wall"); rs+=("$rss"); a=$wall
    fresh "$out" floor.out
    timed floor.out cat "$source"; fw+=("$wall"); f=$wall
    ratios+=("$(ratio "$a" "$f")")
  done
  fresh "$out" floor.out
  case_prog=$(median "${pw[@]}"); case_floor=$(median "${fw[@]}")
  case_floor_ratio=$(median "${ratios[@]}"); case_rss=$(maximum "${rs[@]}")
  peak_rss=$(maximum "$peak_rss" "$case_rss")
  echo "   $name: program ${pw[*]}; floor ${fw[*]}"
}

echo "== the joins against the floor, $pairs rounds each (program, floor)"
for size in $((big / 2)) $((big * 2)); do
  label=$( ((size >= 1024 * 1024 * 1024)) && echo "$((size / 1024 / 1024 / 1024)) GiB" || echo "$((size / 1024 / 1024)) MiB")
  # The data: the big file's bytes, cut or repeated.
  if ((size < big)); then head -c "$size" big.data > s.data; else cat big.data big.data > s.data; fi
  header s.hdr "SIMPLE  =                    T" "BITPIX  =                    8" \
    "NAXIS   =                    1" "$(printf 'NAXIS1  = %20d' "$size")"
  header s.hdx "XTENSION= 'BINTABLE'" "BITPIX  =                    8" \
    "NAXIS   =                    2" "NAXIS1  =                 1024" \
    "$(printf 'NAXIS2  = %20d' $((size / 1024)))" "PCOUNT  =                    0" \
    "GCOUNT  =                    1" "TFIELDS =                    1" "TFORM1  = '1024B   '"
  cp tab.primary s.tab.hdr
  ln -f s.data s.tab; ln -f s.data s.imq
  cat s.hdr s.data > s.whole
  cat s.tab.hdr s.hdx s.data > s.tab.whole
  settle s.whole s.tab.whole s.data s.hdr s.hdx s.tab.hdr
  join_floor_case "join $label" s.whole s.fit join s.hdr s.data
  rows+=("join $label (join HDR DATA) against the floor | cat ONE > OUT | $case_prog | $case_floor | $case_floor_ratio | $(mib "$case_rss") | <= 0.85")
  verdicts+=("$(judge "$case_floor_ratio" 0.85)")
  join_floor_case "join-tab $label" s.tab.whole s.tab.fit join-tab s.tab.hdr s.hdx s.tab
  rows+=("join-tab $label (HDR HDX TAB) against the floor | cat ONE > OUT | $case_prog | $case_floor | $case_floor_ratio | $(mib "$case_rss") | <= 0.85")
  verdicts+=("$(judge "$case_floor_ratio" 0.85)")
  join_floor_case "join-imq $label" s.tab.whole s.tab.fit join-imq s.tab.hdr s.hdx s.imq
  rows+=("join-imq $label (HDR HDX IMQ) against the floor | cat ONE > OUT | $case_prog | $case_floor | $case_floor_ratio | $(mib "$case_rss") | <= 0.85")
  verdicts+=("$(judge "$case_floor_ratio" 0.85)")
  # Many loose pieces on the command line, no manifest: the header and the
  # data cut in 15 pieces of one size (the last takes what is left), none
  # of them a whole number of blocks.
  split -n 15 -d -a 2 s.data s.piece.
  pieces=(s.piece.*)
  settle "${pieces[@]}"
  join_floor_case "join of 16 pieces $label" s.whole s.fit join s.hdr "${pieces[@]}"
  rows+=("join of 16 pieces $label (join HDR P1 ... P15) against the floor | cat ONE > OUT | $case_prog | $case_floor | $case_floor_ratio | $(mib "$case_rss") | <= 0.85")
  verdicts+=("$(judge "$case_floor_ratio" 0.85)")
  rm -f s.data s.hdr s.hdx s.tab.hdr s.tab s.imq s.whole s.tab.whole "${pieces[@]}"
done

# ---- scripts' own inputs and outputs: gzip sources, standard output ---------
# pair_case NAME OUTPUTS A B CHECK: two shell lines (A the program's, with
# /usr/bin/time around the program alone), run in turns, A B, B A, ..., 2N
# pairs, after one untimed pair whose outputs CHECK compares; the ratio is
# A / B.
pair_case() {
  local name="$1" outs="$2" a_cmd="$3" b_cmd="$4" check="$5"
  fresh $outs
  eval "$a_cmd"; eval "$b_cmd"
  eval "$check" || { echo "$name: the outputs differ" >&2; exit 1; }
  local aw=() bw=() ratios=() rs=() a b t0 t1
  for ((i = 0; i < 2 * pairs; i++)); do
    for turn in $( ((i % 2 == 0)) && echo "a b" || echo "b a"); do
      fresh $outs
      t0=$EPOCHREALTIME
      if [[ $turn == a ]]; then eval "$a_cmd"; else eval "$b_cmd"; fi
      t1=$EPOCHREALTIME
      wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
      if [[ $turn == a ]]; then aw+=("$wall"); a=$wall; rs+=("$(tail -n 1 time.out)"); else bw+=("$wall"); b=$wall; fi
    done
    ratios+=("$(ratio "$a" "$b")")
  done
  fresh $outs
  case_prog=$(median "${aw[@]}"); case_tool=$(median "${bw[@]}")
  case_ratio=$(median "${ratios[@]}"); case_rss=$(maximum "${rs[@]}")
  echo "   $name: program ${aw[*]}; other ${bw[*]}"
}

echo "== gzip sources and standard output, $((2 * pairs)) pairs each (in turns)"
# The compressed source: data that deflate really codes (base64 text of
# random bytes, three quarters of their size when compressed), 1 GiB after
# the header. Compressing that much takes a minute, so one sixteenth of it
# is compressed and its gzip member repeated: a file of 16 members, which
# zcat and the program both read to the end.
head -c $((big / 64 * 3)) /dev/urandom | base64 -w 0 | head -c $((big / 16)) > gz.piece
{ gzip -1 < big.hdr; gzip -1 < gz.piece > gz.member; for ((m = 0; m < 16; m++)); do cat gz.member; done; } > big.fits.gz
rm -f gz.piece gz.member
settle big.fits.gz
run="/usr/bin/time -f %M -o time.out $program"
pair_case "gzip extraction" "gz.img zcat.out" \
  "$run img -o gz.img big.fits.gz" "zcat big.fits.gz > zcat.out" \
  "cmp gz.img <(tail -c +2881 zcat.out)"
rows+=("extraction of a $big_label .fits.gz (img -o OUT) | zcat FILE > OUT | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.00")
verdicts+=("$(judge "$case_ratio" 1.00)")

hdr_walls=()
for ((i = 0; i < 2 * pairs; i++)); do
  fresh gz.hdr
  timed - "$program" hdr -o gz.hdr big.fits.gz; hdr_walls+=("$wall")
done
cmp gz.hdr big.hdr || { echo "gzip header: the output differs" >&2; exit 1; }
fresh gz.hdr
hdr_wall=$(median "${hdr_walls[@]}")
rows+=("header of the $big_label .fits.gz (hdr), whole run | | $hdr_wall | | | $(mib "$rss") | <= 0.05 s")
verdicts+=("$(judge "$hdr_wall" 0.05)")

# Standard output into a pipe against the same run writing its file: the
# reader, cat, drops the bytes (> /dev/null), so that the row weighs the
# program's own writing; a second row, with no target, has cat write them
# to a file, which adds cat's own writing of the file.
pair_case "standard output" "file.img" \
  "$run img -o - big.fit | cat > /dev/null" "$run img -o file.img big.fit" \
  "cmp <($program img -o - big.fit) file.img"
rows+=("extraction $big_label to standard output (img -o - into cat > /dev/null) | img -o OUT | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | <= 1.05")
verdicts+=("$(judge "$case_ratio" 1.05)")
pair_case "standard output, read into a file" "piped.img file.img" \
  "$run img -o - big.fit | cat > piped.img" "$run img -o file.img big.fit" \
  "cmp piped.img file.img"
rows+=("extraction $big_label to standard output (img -o - into cat > OUT) | img -o OUT | $case_prog | $case_tool | $case_ratio | $(mib "$case_rss") | none")
verdicts+=("-")
rm -f big.fits.gz

# ---- memory: the same extraction on the smaller file ----------------------
mid_rss=()
for ((i = 0; i < pairs; i++)); do
  fresh mid.img
  run_program '3\nmid.fit\n\n\n0\n'; mid_rss+=("$rss")
done
cmp <(tail -c +2881 mid.fit) mid.img || { echo "memory: the output differs" >&2; exit 1; }
fresh mid.img
small_rss=$(maximum "${mid_rss[@]}")
rss_diff=$(awk -v a="$big_rss" -v b="$small_rss" 'BEGIN { d = a - b; if (d < 0) d = -d; printf "%.2f", d / 1024 }')
rows+=("memory: peak RSS $mid_label vs $big_label (choice 3) | | | | | $(mib "$small_rss") vs $(mib "$big_rss"), differ by $rss_diff | <= 4, within 0.5")
verdicts+=("$(awk -v a="$big_rss" -v b="$small_rss" -v d="$rss_diff" 'BEGIN { print (a <= 4096 && b <= 4096 && d <= 0.5) ? "yes" : "NO" }')")
rows+=("memory: peak RSS of every copy above | | | | | $(mib "$peak_rss") | <= 4")
verdicts+=("$(kib_limit "$peak_rss" 4096)")

# ---- input: an over-long line and endless input ----------------------------
# A name far past the word limit is read and dropped in bounded memory and
# fails to open; the key and the 0 after its line end the run. Endless
# input (zero bytes, no line end) is read until the program is stopped.
if [[ $smoke -eq 1 ]]; then
  line_size=$((4 * 1024 * 1024)); line_label="4 MiB"; zero_seconds=1
else
  line_size=$((1024 * 1024 * 1024)); line_label="1 GiB"; zero_seconds=30
fi
screen_says() {  # screen_says TEXT...: each text is on screen.log, or the run failed
  local text
  for text in "$@"; do
    grep -q "$text" screen.log || { echo "input: the screen lacks \"$text\":" >&2; tail -c 300 screen.log >&2; exit 1; }
  done
}
{ printf '3\n'; head -c "$line_size" /dev/zero | tr '\0' n; printf '\n\n0\n'; } |
  /usr/bin/time -f %M -o time.out "$program" > screen.log
rss=$(tail -n 1 time.out)
screen_says "Can't open nnnn" "Normal End of Job."
rows+=("input: a $line_label line as a name (choice 3) | | | | | $(mib "$rss") | <= 8")
verdicts+=("$(kib_limit "$rss" 8192)")

/usr/bin/time -f %M -o time.out timeout "$zero_seconds" "$program" < /dev/zero > screen.log || true
rss=$(tail -n 1 time.out)
screen_says "enter your choice:"
rows+=("input: $zero_seconds s of /dev/zero | | | | | $(mib "$rss") | <= 8")
verdicts+=("$(kib_limit "$rss" 8192)")

{ printf '3\n'; head -c 20000000 /dev/zero | tr '\0' n; printf '\n\n0\n'; } > line20.in
line_walls=()
for ((i = 0; i < (smoke ? 1 : pairs); i++)); do
  timed screen.log "$program" < line20.in; line_walls+=("$wall")
done
screen_says "Can't open nnnn" "Normal End of Job."
rm -f line20.in
line_wall=$(median "${line_walls[@]}")
rows+=("input: a 20 MB line as a name (choice 3), whole run | | $line_wall | | | $(mib "$rss") | <= 0.2 s")
verdicts+=("$(judge "$line_wall" 0.2)")

# ---- header scan: bytes read from the source before the copy starts -------
# strace logs the reads and moves of the source. The scan leaves the source
# at the first byte after the header and the copy reads on from there, so
# the scan's reads are those that begin inside the headers (before the
# extent's end, the position followed through each read and move); the one
# that crosses into the data counts whole. An error in the log fails the row.
scan_case() {
  local name="$1" answers="$2" source="$3" extent="$4"
  printf "$answers" | strace -qq -e trace=openat,read,lseek -o strace.log "$program" > screen.log
  local read_bytes
  read_bytes=$(awk -v src="\"$source\"" -v extent="$extent" '
    /^openat\(/ && index($0, src) { fd = $NF + 0; opened = 1; next }
    fd && index($0, "lseek(" fd ",") == 1 { pos = $NF + 0; next }
    fd && index($0, "read(" fd ",") == 1 {
      if ($NF + 0 < 0) { bad = 1; exit }
      if (pos < extent) total += $NF
      pos += $NF
    }
    END { print (opened && !bad) ? total + 0 : 999999999 }' strace.log)
  local limit=$((extent + 80 + 131072))
  rows+=("header scan, $name | | | | | $read_bytes bytes read for a $extent-byte extent | <= $((extent + 80)) + buffer = $limit")
  verdicts+=("$(judge "$read_bytes" "$limit")")
}
if command -v strace > /dev/null; then
  fresh big.img; scan_case "choice 3" '3\nbig.fit\n\n\n0\n' big.fit 2880; fresh big.img
  fresh tab.tab; scan_case "choice 7 (two headers)" '7\ntab.fit\n\n\n0\n' tab.fit 5760; fresh tab.tab
else
  rows+=("header scan | | | | | not measured: strace is not installed (apt-get install strace) | ")
  verdicts+=("-")
fi

# ---- long headers: 10,000 cards through choices 1, 2 and 11, beside astropy --
# A header of 10,000 cards (278 blocks) and no data: choice 1 takes it out,
# choice 2 writes it as text, choice 11 makes it again from that text; each
# run is followed by astropy doing the same with the same header
# (Header.fromfile and tofile; for the text, tofile with a line feed between
# the cards and fromtextfile), in a new Python process as the program runs
# in a new process. The outputs of both must be the source's header.
astropy_python=/usr/bin/python3
if "$astropy_python" -c 'import astropy.io.fits' 2> /dev/null; then
  long_cards=("SIMPLE  =                    T" "BITPIX  =                    8" "NAXIS   =                    0")
  for ((i = 0; i < 5000; i++)); do
    long_cards+=("$(printf 'KEY%05d= %20d / a keyword of the pipeline' "$i" "$i")")
  done
  for ((i = 0; i < 4996; i++)); do long_cards+=("HISTORY step $i of the pipeline"); done
  header long.fit "${long_cards[@]}"
  cat > astropy_header.py <<'PY'
import sys
from astropy.io.fits import Header
mode, source, output = sys.argv[1:4]
if mode == "hdr":
    Header.fromfile(source).tofile(output, overwrite=True)
elif mode == "txt":
    Header.fromfile(source).tofile(output, sep="\n", endcard=True, padding=False, overwrite=True)
else:
    Header.fromtextfile(source).tofile(output, overwrite=True)
PY
  # header_case NAME ANSWERS OUTPUT ASTROPY_MODE ASTROPY_SOURCE ASTROPY_OUTPUT
  header_case() {
    local name="$1" answers="$2" out="$3" mode="$4" tool_source="$5" tool_out="$6"
    local pw=() tw=() rs=() trs=() ratios=()
    for ((i = 0; i < pairs + 1; i++)); do
      rm -f "$out" "$tool_out"
      run_program "$answers"; local a=$wall r=$rss
      timed - "$astropy_python" astropy_header.py "$mode" "$tool_source" "$tool_out"
      ((i == 0)) && continue  # the untimed round: Python's modules into the page cache
      pw+=("$a"); rs+=("$r"); tw+=("$wall"); trs+=("$rss")
      ratios+=("$(ratio "$a" "$wall")")
    done
    rows+=("$name | astropy, peak RSS $(mib "$(maximum "${trs[@]}")") MiB | $(median "${pw[@]}") | $(median "${tw[@]}") | $(median "${ratios[@]}") | $(mib "$(maximum "${rs[@]}")") | ")
    verdicts+=("-")
    echo "   $name: program ${pw[*]}; astropy ${tw[*]}"
  }
  echo "== a header of 10,000 cards, $pairs rounds each (program, astropy)"
  header_case "header of 10,000 cards (choice 1)" '1\nlong.fit\n\n\n0\n' long.hdr hdr long.fit astropy.hdr
  cmp long.hdr long.fit && cmp astropy.hdr long.fit || { echo "long header: a .HDR differs" >&2; exit 1; }
  header_case "its text (choice 2)" '2\nlong.fit\n\n\n0\n' long.txt txt long.fit astropy.txt
  [[ $(wc -l < long.txt) -eq $(( $(stat -c %s long.fit) / 80 )) ]] ||
    { echo "long header: the text has not a line per card" >&2; exit 1; }
  header_case "the header again from the text (choice 11)" '11\nlong.txt\n\n\n0\n' long.hdr t2h astropy.txt astropy.hdr
  cmp long.hdr long.fit && cmp astropy.hdr long.fit || { echo "long header: a header from text differs" >&2; exit 1; }
  rm -f long.fit long.hdr long.txt astropy.hdr astropy.txt astropy_header.py
else
  rows+=("header of 10,000 cards | | | | | not measured: astropy is not installed (apt-get install python3-astropy) | ")
  verdicts+=("-")
fi

# ---- checksums: verify against one read, the sealed join against the plain ---
checksum_cases

# ---- many small files: one run, and one process per file -------------------
# The floor of one run is bench/small_files.c, built here: open, read,
# create, write, rename for each file. One process per file is set against
# `head -c 5760 FILE > OUT` in the same shell loop.
if [[ $smoke -eq 1 ]]; then small_count=100; one_count=10; else small_count=10000; one_count=500; fi
cc -O2 -o small_files "$root/bench/small_files.c"
mkdir many many.out one.out
/usr/bin/python3 - "$small_count" <<'PY'
import sys
def card(text): return text.ljust(80).encode()
head = b"".join(card(c) for c in ["SIMPLE  =                    T", "BITPIX  =                    8",
    "NAXIS   =                    1", "NAXIS1  =                 2880", "END"]).ljust(2880, b" ")
for i in range(int(sys.argv[1])):
    with open("many/s%05d.fit" % i, "wb") as f: f.write(head + bytes((i + j) % 256 for j in range(2880)))
PY
small_sources=(many/*.fit)
cat many/*.fit > /dev/null
fresh_many() { rm -rf many.out; mkdir many.out; sync -f . 2>/dev/null || sync; }
small_runs() {  # one untimed pair, then the pairs: program, floor
  fresh_many
  "$program" hdr -d many.out "${small_sources[@]}" < /dev/null
  [[ $(ls many.out | wc -l) -eq $small_count ]] || { echo "many small files: outputs missing" >&2; exit 1; }
  mv many.out many.ref; mkdir many.out
  ./small_files many.out "${small_sources[@]}"
  diff -r many.ref many.out > /dev/null || { echo "many small files: the outputs differ" >&2; exit 1; }
  rm -rf many.ref
  local pw=() fw=() ratios=() a f
  for ((i = 0; i < pairs; i++)); do
    fresh_many
    timed - "$program" hdr -d many.out "${small_sources[@]}"; pw+=("$wall"); a=$wall
    fresh_many
    timed - ./small_files many.out "${small_sources[@]}"; fw+=("$wall"); f=$wall
    ratios+=("$(ratio "$a" "$f")")
  done
  case_prog=$(median "${pw[@]}"); case_floor=$(median "${fw[@]}"); case_floor_ratio=$(median "${ratios[@]}")
  echo "   many small files: program ${pw[*]}; small_files ${fw[*]}"
}
small_runs
rows+=("hdr of $small_count small files in one run | small_files (open, read, create, write, rename) | $case_prog | $case_floor | $case_floor_ratio | | <= 1.30")
verdicts+=("$(judge "$case_floor_ratio" 1.30)")
if command -v strace > /dev/null; then
  fresh_many
  strace -f -c -o strace.count "$program" hdr -d many.out "${small_sources[@]}" < /dev/null
  calls=$(awk '$NF == "total" { print $4 }' strace.count)
  per_file=$(awk -v c="$calls" -v n="$small_count" 'BEGIN { printf "%.2f", c / n }')
  rows+=("hdr of $small_count small files: system calls a file (strace -f -c) | | | | | $per_file ($calls in all) | <= 12")
  verdicts+=("$(judge "$per_file" 12)")
fi
fresh_many

one_sources=("${small_sources[@]:0:$one_count}")
one_program() { for f in "${one_sources[@]}"; do "$program" hdr -f -d one.out "$f" < /dev/null || return 1; done; }
one_head() { for f in "${one_sources[@]}"; do head -c 5760 "$f" > one.out/head.out || return 1; done; }
pw=() fw=() ratios=()
for ((i = 0; i < pairs; i++)); do
  t0=$EPOCHREALTIME; one_program; t1=$EPOCHREALTIME
  a=$(awk -v a="$t0" -v b="$t1" -v n="$one_count" 'BEGIN { printf "%.6f", (b - a) / n }'); pw+=("$a")
  t0=$EPOCHREALTIME; one_head; t1=$EPOCHREALTIME
  f=$(awk -v a="$t0" -v b="$t1" -v n="$one_count" 'BEGIN { printf "%.6f", (b - a) / n }'); fw+=("$f")
  ratios+=("$(ratio "$a" "$f")")
done
echo "   one process per file (s a file): program ${pw[*]}; head ${fw[*]}"
rows+=("hdr, one process per file ($one_count files, s a file) | head -c 5760 FILE > OUT | $(median "${pw[@]}") | $(median "${fw[@]}") | $(median "${ratios[@]}") | | <= 1.20")
verdicts+=("$(judge "$(median "${ratios[@]}")" 1.20)")
rm -rf many many.out one.out small_files strace.count

# ---- start-up: start to menu, and on to the end after choice 0 ------------
if command -v hyperfine > /dev/null; then
  rounds=$([[ $smoke -eq 1 ]] && echo 2 || echo 15)
  runs=$([[ $smoke -eq 1 ]] && echo 10 || echo 100)
  # No shell: standard input is empty, so the program shows its menu, finds
  # the end of its input and ends as after choice 0. Against /bin/true in
  # rounds, as every other row, the two one after the other in each: a
  # machine that drifts over a long run of one moves both alike. The
  # median of each round, and the median of the rounds' ratios.
  sps=() tps=() sus=()
  for ((round = 0; round < rounds; round++)); do
    hyperfine -N --style none --warmup 20 --runs "$runs" --export-json startup.json "$program" /bin/true > /dev/null
    read -r s t < <(/usr/bin/python3 -c 'import json,statistics; r=json.load(open("startup.json"))["results"]; print(" ".join("%.4f" % (1000*statistics.median(x["times"])) for x in r))')
    sps+=("$s"); tps+=("$t"); sus+=("$(ratio "$s" "$t")")
  done
  echo "   start-up (ms): program ${sps[*]}; /bin/true ${tps[*]}"
  startup_ms=$(median "${sps[@]}"); true_ms=$(median "${tps[@]}")
  rows+=("start-up to menu (whole run to the end of empty input; $rounds rounds of $runs runs, hyperfine medians) | /bin/true | $startup_ms ms | $true_ms ms | $(median "${sus[@]}") | | <= 1.30")
  verdicts+=("$(judge "$(median "${sus[@]}")" 1.30)")
fi

fi  # only_hdus

if [[ $only_checksums -eq 1 ]]; then
  checksum_cases
else
  hdu_cases
fi

# ---- the table ------------------------------------------------------------
echo
echo "fitsparts benchmark: $(nproc) cores, $(uname -sr), program $program"
echo
echo "| case | tool | program s (median) | tool s (median) | ratio (median of pairs) | program peak RSS MiB | target | met |"
echo "|---|---|---|---|---|---|---|---|"
trim() { local v="${1#"${1%%[! ]*}"}"; printf '%s' "${v%"${v##*[! ]}"}"; }
for i in "${!rows[@]}"; do
  IFS='|' read -r c t p s r m g <<< "${rows[$i]}"
  if [[ -n "${p// /}" ]]; then
    echo "| $(trim "$c") | $(trim "$t") | $(trim "$p") | $(trim "$s") | $(trim "$r") | $(trim "$m") | $(trim "$g") | $([[ $smoke -eq 1 ]] && echo - || echo "${verdicts[$i]}") |"
  else
    echo "| $(trim "$c") | | | | | $(trim "$m") | $(trim "$g") | $([[ $smoke -eq 1 ]] && echo - || echo "${verdicts[$i]}") |"
  fi
done
