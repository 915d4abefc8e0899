# Completion of fitsparts command lines in bash: operation names, options,
# directories after -d and --dir, nothing after -e and --hdu (an HDU), and
# file names. Plain bash is enough; it
# uses nothing of the bash-completion package.
_fitsparts() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  # One a line: names may hold blanks, so words are split at line ends only.
  local IFS=$'\n'
  local operations=$'hdr\ntxt\nimg\nibg\ndat\njoin\nsplit-tab\njoin-tab\nsplit-imq\njoin-imq\ntxt2hdr\nlist\nsplit\nverify'
  local options=$'-d\n--dir=\n-o\n--output=\n-f\n--force\n-v\n--verbose\n--sync\n-e\n--hdu=\n--json\n-q\n--quiet\n--checksum\n--datasum\n-h\n--help\n--version\n--'
  COMPREPLY=()

  # bash splits --dir=DIR at the '=' (the default COMP_WORDBREAKS).
  if [[ $prev == -d || $prev == --dir ||
        ($prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --dir) ]]; then
    compopt -o filenames 2> /dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
    return 0
  fi
  # An HDU is a number or a name, which no list here holds.
  if [[ $prev == -e || $prev == --hdu ||
        ($prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --hdu) ||
        ($cur == = && $prev == --hdu) ]]; then
    return 0
  fi
  if [[ $cur == = && $prev == --dir ]]; then
    compopt -o filenames 2> /dev/null
    COMPREPLY=($(compgen -d -- ""))
    return 0
  fi
  # The output's name after -o and --output: any file name.
  if [[ $prev == -o || $prev == --output ||
        ($prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --output) ]]; then
    compopt -o filenames 2> /dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
  fi

  local i word have_operation="" options_ended=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $options_ended ]]; then
      case $word in
        --) options_ended=1; continue ;;
        -d | --dir | -e | --hdu | -o | --output) ((i++)); continue ;;
        =) [[ ${COMP_WORDS[i - 1]} == --dir || ${COMP_WORDS[i - 1]} == --hdu ||
              ${COMP_WORDS[i - 1]} == --output ]] && ((i++))
          continue ;;
        -?*) continue ;;
      esac
    fi
    have_operation=1
  done

  if [[ -z $options_ended && $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY[0]} == --dir= || ${COMPREPLY[0]} == --hdu= || ${COMPREPLY[0]} == --output= ]] &&
      compopt -o nospace 2> /dev/null
    return 0
  fi
  if [[ -z $have_operation ]]; then
    COMPREPLY=($(compgen -W "$operations" -- "$cur"))
    return 0
  fi
  compopt -o filenames 2> /dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
  return 0
}
complete -F _fitsparts fitsparts
