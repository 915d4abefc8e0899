# The checksum cases, sourced by bench/run.sh after its helpers: verify of
# a sealed file of twice the big size in the page cache against one read of
# it (dd bs=1M to /dev/null), and against astropy where it is installed
# (its fitscheck shown beside); join --checksum of its pieces against the
# plain join of them.

checksum_cases() {
  # sealed.fit: a header sealed by the program itself (join --datasum) over
  # the big data twice and the padding to whole blocks; seal.hdr is its sealed
  # header as a piece.
  header sealed.hdr "SIMPLE  =                    T" "BITPIX  =                    8" \
    "NAXIS   =                    1" "$(printf 'NAXIS1  = %20d' $((2 * big)))" \
    "CHECKSUM= '0000000000000000'   / HDU checksum" "DATASUM = '0'                  / data unit checksum"
  head -c $(( (2880 - 2 * big % 2880) % 2880 )) /dev/zero > pad.data
  run_cli join --datasum sealed.hdr big.data big.data pad.data
  head -c 2880 sealed.fit > seal.hdr
  run_cli verify -q sealed.fit
  settle sealed.fit big.data
  seal_label="$(( 2 * big / 1024 / 1024 )) MiB"
  vw=() dw=() vratios=() rs=()
  for ((i = 0; i < pairs; i++)); do
    run_cli verify -q sealed.fit; vw+=("$wall"); rs+=("$rss"); a=$wall
    timed - dd if=sealed.fit of=/dev/null bs=1M status=none; dw+=("$wall"); b=$wall
    vratios+=("$(ratio "$a" "$b")")
  done
  verify_wall=$(median "${vw[@]}")
  rows+=("verify $seal_label in the page cache | dd bs=1M to /dev/null | $verify_wall | $(median "${dw[@]}") | $(median "${vratios[@]}") | $(mib "$(maximum "${rs[@]}")") | <= 1.20")
  verdicts+=("$(judge "$(median "${vratios[@]}")" 1.20)")
  # astropy, where it is there: one run is enough to tell "well ahead".
  # Its fitscheck (astropy 5.2) sums no data: it passes a file whose data
  # were changed, so it is shown beside, not taken as the yardstick. What
  # finds changed data is opening the file with checksum=True and reading
  # every HDU's data.
  if /usr/bin/python3 -c 'import astropy.io.fits.scripts.fitscheck' 2> /dev/null; then
    timed - /usr/bin/python3 -m astropy.io.fits.scripts.fitscheck sealed.fit
    rows+=("verify $seal_label beside astropy's fitscheck, which reads no data (one run) | fitscheck | $verify_wall | $wall | $(ratio "$verify_wall" "$wall") | | (shown)")
    verdicts+=("-")
    timed - /usr/bin/python3 -c 'import sys, warnings
from astropy.io import fits
with warnings.catch_warnings(record=True) as found:
    warnings.simplefilter("always")
    with fits.open(sys.argv[1], checksum=True) as hdus:
        for hdu in hdus:
            hdu.data
sys.exit(1 if any("verification failed" in str(w.message) for w in found) else 0)' sealed.fit
    rows+=("verify $seal_label against astropy reading and checking every HDU (one run) | fits.open(checksum=True), each .data | $verify_wall | $wall | $(ratio "$verify_wall" "$wall") | | < 0.5")
    verdicts+=("$(judge "$(ratio "$verify_wall" "$wall")" 0.5)")
  fi
  sw=() jw=() sratios=() rs=()
  for ((i = 0; i < pairs; i++)); do
    fresh seal.fit; run_cli join --checksum seal.hdr big.data big.data pad.data; sw+=("$wall"); rs+=("$rss"); a=$wall
    cmp seal.fit sealed.fit || { echo "sealed join: the output differs" >&2; exit 1; }
    fresh seal.fit; run_cli join seal.hdr big.data big.data pad.data; jw+=("$wall"); b=$wall
    sratios+=("$(ratio "$a" "$b")")
  done
  fresh seal.fit sealed.fit pad.data
  rows+=("join --checksum $seal_label (four pieces) | the plain join of the same pieces | $(median "${sw[@]}") | $(median "${jw[@]}") | $(median "${sratios[@]}") | $(mib "$(maximum "${rs[@]}")") | <= 1.50")
  verdicts+=("$(judge "$(median "${sratios[@]}")" 1.50)")
}
