#!/usr/bin/env bash
# The manual pages and the bash completion that the build wrote cannot fall behind the programs:
# every command and option that the programs' own help shows (found through their completion
# words, not through the generator) is in the man page under its command; every example names
# commands and options that exist; the completion script completes what the programs complete;
# every configuration key is documented; and every program and page carries VERSION.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
: "${VXU_BUILD_DIR:?}" "${VXU_SOURCE_DIR:?}"
PAGES=$VXU_BUILD_DIR/packaging
VERSION=$(<"$VXU_SOURCE_DIR/VERSION")
export LC_ALL=C

# The roff source of one subsection (or section) of a page, with its dashes unescaped.
page_part() {
  local page=$1 heading=$2
  awk -v heading="$heading" '
    $0 == heading { on = 1; next }
    on && (/^\.SS / || /^\.SH /) { exit }
    on { print }' "$page" | sed 's/\\-/-/g'
}

# The visible command paths of a program, as its completion words name them (depth first).
command_paths() {
  local program=$1 path=$2 word
  echo "$path"
  for word in $("$VXU_BIN/$program" $path --generate-bash-completion); do
    [[ $word == help ]] && continue
    command_paths "$program" "${path:+$path }$word"
  done
}

# The long options that `--help` of a command shows.
help_options() {
  "$VXU_BIN/$1" $2 --help | grep -E '^ +-' | sed -E 's/^ +//; s/ {2,}.*//' |
    grep -oE -- '--[a-zA-Z][a-zA-Z0-9._-]*' | sort -u
}

check_commands_and_options() {
  local program=$1 page=$PAGES/$1.1 path heading part option sub
  while IFS= read -r path; do
    if [[ -z $path ]]; then heading='.SH "GLOBAL OPTIONS"'; else heading=".SS \"$program $path\""; fi
    heading=${heading//-/\\-}
    grep -qxF -- "$heading" "$page" || fail "$program.1 has no part $heading"
    part=$(page_part "$page" "$heading")
    for option in $(help_options "$program" "$path"); do
      [[ -z $path || $option != --help ]] || continue
      assert_contains "$part" "\\fB$option\\fR" "$program.1 under '$path'"
    done
    [[ -z $path ]] && continue
    for sub in $("$VXU_BIN/$program" $path --generate-bash-completion); do
      [[ $sub == help ]] || assert_contains "$part" "\\fB$sub\\fR" "$program.1 commands of '$path'"
    done
  done < <(command_paths "$program" "")
}

# Every example line "program words... --option=value" names a command path and its options.
check_examples() {
  local program=$1 line word path words known option
  while IFS= read -r line; do
    read -ra words <<<"$line"
    path=""
    for word in "${words[@]:1}"; do
      [[ $word == -* ]] && break
      known=$("$VXU_BIN/$program" $path --generate-bash-completion)
      if grep -qxF -- "$word" <<<"$known"; then path="${path:+$path }$word"; fi
    done
    known=$("$VXU_BIN/$program" $path - --generate-bash-completion)
    for word in "${words[@]:1}"; do
      [[ $word == --* ]] || continue
      option=${word%%=*}
      grep -qxF -- "$option" <<<"$known" || fail "$program.1 example [$line]: no $option in '$path'"
    done
  done < <(page_part "$PAGES/$program.1" ".SH EXAMPLES" | grep -E "^$program ")
}

# The script completes, for every command, the subcommands that the program itself completes and
# the options that its help shows.
check_completion() {
  local script=$PAGES/vxu-ctk.bash-completion path want got
  while IFS= read -r path; do
    want=$("$VXU_BIN/vxu-ctk" $path --generate-bash-completion | sort)
    got=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vxu_ctk
                   printf "%s\n" "${COMPREPLY[@]}"' _ "$script" vxu-ctk $path '' | sort)
    assert_eq "$want" "$got" "completion of 'vxu-ctk $path'"
    want=$(help_options vxu-ctk "$path")
    got=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vxu_ctk
                   printf "%s\n" "${COMPREPLY[@]}"' _ "$script" vxu-ctk $path -- | sort -u)
    assert_eq "$want" "$got" "option completion of 'vxu-ctk $path'"
  done < <(command_paths vxu-ctk "")
}

# Every key of the default configuration file except the unread zmr-container-cli suggestions.
check_config_keys() {
  local keys key part
  keys=$("$VXU_BIN/vxu-ctk" --quiet config default | python3 -c '
import re, sys
table = ""
for line in sys.stdin:
    line = line.strip().lstrip("#").strip()
    if m := re.fullmatch(r"\[(.+)\]", line): table = m.group(1) + "."; continue
    if m := re.match(r"([A-Za-z0-9_.\"-]+)\s*=", line): print(table + m.group(1).strip("\""))')
  [[ -n $keys ]] || fail "no keys in the default configuration"
  part=$(page_part "$PAGES/vxu-container-runtime.1" ".SH CONFIGURATION")
  for key in $keys; do
    [[ $key == zmr-container-cli.* ]] && continue
    assert_contains "$part" "$key" "vxu-container-runtime.1 CONFIGURATION"
  done
}

check_versions() {
  local program page
  for program in vxu-container-runtime vxu-ctk vxu-cdi-hook; do
    assert_contains "$("$VXU_BIN/$program" --version)" " version $VERSION" "$program --version"
  done
  for page in "$PAGES"/*.1; do
    assert_contains "$(head -n 1 "$page")" "\"vxu-container-toolkit $VERSION\"" "$page"
  done
}

# The build's pages hold what the programs generate now.
check_generated() {
  local program
  for program in vxu-ctk vxu-cdi-hook; do
    grep -qF -- "$("$VXU_BIN/$program" --generate-man-page | head -n 3)" "$PAGES/$program.1" ||
      fail "$program.1 does not hold the generated sections"
  done
  cmp -s <("$VXU_BIN/vxu-ctk" --generate-bash-completion-script) "$PAGES/vxu-ctk.bash-completion" ||
    fail "vxu-ctk.bash-completion is not what vxu-ctk generates"
}

check_generated
for program in vxu-ctk vxu-cdi-hook; do
  check_commands_and_options "$program"
  check_examples "$program"
done
check_completion
check_config_keys
check_versions
echo "PASS"
