# The HDU operations of the command line, sourced by bench/run.sh after its
# helpers: list of a file of 50,000 small HDUs and of a large file of 10
# HDUs, split of the small HDUs and join of their manifest, split of the large file and join of its manifest against the
# kernel-copy floor (cat FILE > OUT) and beside the plain two-piece join of
# the same bytes, and the peak resident set of list against the number of
# HDUs.

# hdu_file FILE EXTENSIONS DATA_BYTES: an empty primary and EXTENSIONS image
# extensions of DATA_BYTES each (whole blocks), their data from big.data.
hdu_file() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def header(cards):
    text = "".join(c.ljust(80) for c in cards + ["END"])
    return (text + " " * (-len(text) % 2880)).encode()
def value(k, v):
    return f"{k:<8}= {v:>20}"
with open(path, "wb") as out, open("big.data", "rb") as data:
    out.write(header([value("SIMPLE", "T"), value("BITPIX", 8), value("NAXIS", 0),
                      value("EXTEND", "T")]))
    for i in range(count):
        out.write(header([value("XTENSION", "'IMAGE   '"), value("BITPIX", 8), value("NAXIS", 1),
                          value("NAXIS1", size), value("PCOUNT", 0), value("GCOUNT", 1),
                          value("EXTNAME", "'SCI'"), value("EXTVER", i + 1)]))
        left = size
        while left > 0:
            chunk = data.read(min(left, 1 << 24))
            if not chunk:
                data.seek(0)
                continue
            out.write(chunk)
            left -= len(chunk)
        out.write(b"\0" * (-size % 2880))
PY
}

# cli_wall ARGS...: median wall time (s) of the command line over the
# pairs, peak RSS of the largest; outputs of each run removed before the next.
cli_walls() {
  local outputs="$1"; shift
  local ws=() rs=()
  for ((i = 0; i < pairs; i++)); do
    eval "fresh $outputs"
    run_cli "$@"; ws+=("$wall"); rs+=("$rss")
  done
  case_prog=$(median "${ws[@]}"); case_rss=$(maximum "${rs[@]}")
}

hdu_cases() {
  local count size
  if [[ $smoke -eq 1 ]]; then size=$((4 * 1024 * 1024 / 9 / 2880 * 2880)); else
    size=$((2 * 1024 * 1024 * 1024 / 9 / 2880 * 2880)); fi
  [[ -f big.data ]] || head -c $((size < 1073741824 ? size : 1073741824)) /dev/urandom > big.data
  echo "== HDUs: making a file of 50,000 small HDUs and one of 10 HDUs ($((9 * size)) data bytes)"
  hdu_file many.fits 49999 8
  hdu_file ten.fits 9 "$size"
  settle many.fits ten.fits
  local ten_label; ten_label="$(awk -v b="$(stat -c %s ten.fits)" 'BEGIN { printf "%.2f GiB", b / 2^30 }')"

  # list: the time of a whole run.
  if command -v hyperfine > /dev/null; then
    hyperfine -N --style none --warmup 3 --runs 20 --export-json list.json \
      "$program list many.fits" "$program list ten.fits" > /dev/null
    read -r many_ms ten_ms < <(python3 -c 'import json,statistics; r=json.load(open("list.json"))["results"]; print(" ".join("%.2f" % (1000*statistics.median(x["times"])) for x in r))')
  else
    cli_walls "" list many.fits; many_ms=$(awk -v s="$case_prog" 'BEGIN { printf "%.2f", s * 1000 }')
    cli_walls "" list ten.fits; ten_ms=$(awk -v s="$case_prog" 'BEGIN { printf "%.2f", s * 1000 }')
  fi
  run_cli list many.fits; local many_rss=$rss
  run_cli list ten.fits; local ten_rss=$rss
  rows+=("list of 50,000 small HDUs (median of a whole run) | | $(awk -v m="$many_ms" 'BEGIN { printf "%.4f", m / 1000 }') | | | $(mib "$many_rss") | < 1 s")
  verdicts+=("$(judge "$many_ms" 999.99)")
  rows+=("list of $ten_label in 10 HDUs (median of a whole run) | | $(awk -v m="$ten_ms" 'BEGIN { printf "%.4f", m / 1000 }') | | | $(mib "$ten_rss") | < 10 ms")
  verdicts+=("$(judge "$ten_ms" 9.99)")
  rows+=("memory: list, 50,000 HDUs vs 10 | | | | | $(mib "$many_rss") vs $(mib "$ten_rss") | <= 6, within 0.5")
  verdicts+=("$(awk -v a="$many_rss" -v b="$ten_rss" 'BEGIN { d = a - b; if (d < 0) d = -d; print (a <= 6144 && d <= 512) ? "yes" : "NO" }')")

  # split of the 50,000 small HDUs (100,001 outputs, committed together) and
  # join of its manifest: the time of one run each and its peak resident set.
  mkdir -p spm
  run_cli split -d spm many.fits; local many_split=$wall many_split_rss=$rss
  run_cli join -o many.fit spm/many.parts; local many_join=$wall many_join_rss=$rss
  cmp many.fit many.fits || { echo "HDUs: the join of the 50,000-HDU split differs" >&2; exit 1; }
  rm -rf spm many.fit
  rows+=("split of 50,000 small HDUs (100,001 outputs), one run | | $many_split | | | $(mib "$many_split_rss") | (shown)")
  verdicts+=("-")
  rows+=("join of its manifest, one run | | $many_join | | | $(mib "$many_join_rss") | (shown)")
  verdicts+=("-")
  rows+=("memory: split of 50,000 HDUs vs of 10 | | | | | $(mib "$many_split_rss") vs (below) | <= 6")
  verdicts+=("$(awk -v a="$many_split_rss" 'BEGIN { print (a <= 6144) ? "yes" : "NO" }')")
  rows+=("memory: join of its manifest (100,000 pieces) vs of 20 | | | | | $(mib "$many_join_rss") vs (below) | <= 6")
  verdicts+=("$(awk -v a="$many_join_rss" 'BEGIN { print (a <= 6144) ? "yes" : "NO" }')")

  # split and join of the manifest against the floor, in turns.
  mkdir -p sp
  local pieces="sp/ten.*.hdr sp/ten.*.dat sp/ten.parts"
  fresh $pieces ten.fit floor.out
  run_cli split -d sp ten.fits
  run_cli join sp/ten.parts
  cmp ten.fit ten.fits || { echo "HDUs: the join of the split differs" >&2; exit 1; }
  # The plain join of the same bytes: the primary header and the rest.
  cp sp/ten.0.hdr two.hdr; tail -c +2881 ten.fits > two.dat; settle two.hdr two.dat
  local sw=() jw=() tw=() fw=() sr=() jr=() tr=() srs=() jrs=()
  for ((i = 0; i < pairs; i++)); do
    fresh $pieces; run_cli split -d sp ten.fits; local s=$wall; sw+=("$s"); srs+=("$rss")
    fresh floor.out; timed floor.out cat ten.fits; local f=$wall; fw+=("$f")
    fresh ten.fit; run_cli join sp/ten.parts; local j=$wall; jw+=("$j"); jrs+=("$rss")
    fresh two.fit; run_cli join two.hdr two.dat; local t=$wall; tw+=("$t")
    sr+=("$(ratio "$s" "$f")"); jr+=("$(ratio "$j" "$f")"); tr+=("$(ratio "$j" "$t")")
  done
  cmp two.fit ten.fits || { echo "HDUs: the two-piece join differs" >&2; exit 1; }
  echo "   split: ${sw[*]}; floor ${fw[*]}; join of the manifest ${jw[*]}; two-piece join ${tw[*]}"
  rows+=("split $ten_label of 10 HDUs | cat FILE > OUT | $(median "${sw[@]}") | $(median "${fw[@]}") | $(median "${sr[@]}") | $(mib "$(maximum "${srs[@]}")") | <= 1.05")
  verdicts+=("$(judge "$(median "${sr[@]}")" 1.05)")
  rows+=("join of its manifest (20 pieces) | cat FILE > OUT | $(median "${jw[@]}") | $(median "${fw[@]}") | $(median "${jr[@]}") | $(mib "$(maximum "${jrs[@]}")") | <= 1.05")
  verdicts+=("$(judge "$(median "${jr[@]}")" 1.05)")
  rows+=("join of its manifest beside the two-piece join of the same bytes | join HDR DATA | $(median "${jw[@]}") | $(median "${tw[@]}") | $(median "${tr[@]}") | | (shown)")
  verdicts+=("-")
  fresh $pieces ten.fit two.fit two.hdr two.dat floor.out many.fits ten.fits
}
