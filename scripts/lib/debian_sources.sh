# debian_sources.sh -- sourced by the set-up scripts: the Debian source of installed libraries, for
# building the very same code with another compiler (emcc) so that both builds write the same bytes.

# fetch_debian_sources NAME DEST PACKAGE...: for each installed binary PACKAGE, the source it was
# built from, at the installed version, with Debian's patches applied, unpacked once into
# DEST/SOURCE-VERSION (kept there: a later call finds it and fetches nothing). Adds deb-src entries
# beside the machine's Debian ones when there are none. Prints each folder, one a line.
fetch_debian_sources() {
  local name="$1" dest="$2" p sudo_cmd=""
  shift 2
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  mkdir -p "$dest"
  dest=$(cd "$dest" && pwd)
  for p in "$@"; do
    local source version folder
    source=$(dpkg-query -W -f='${source:Package}' "$p" 2>/dev/null) ||
      { echo "$name: $p is not installed (scripts/setup.sh installs it)" >&2; return 1; }
    version=$(dpkg-query -W -f='${source:Version}' "$p")
    folder="$dest/$source-${version#*:}"
    if [ ! -f "$folder/.unpacked" ]; then
      _debian_sources_listed || _debian_sources_add "$name" "$sudo_cmd" || return 1
      local work fetched=""
      work=$(mktemp -d "$dest/.fetch.XXXXXX")
      fetched=$(_debian_source_fetch "$name" "$work" "$source" "$version") ||
        { echo "$name: updating apt's package lists, then once more" >&2; $sudo_cmd apt-get update -qq &&
          fetched=$(_debian_source_fetch "$name" "$work" "$source" "$version"); } || fetched=""
      if [ -z "$fetched" ]; then
        rm -rf "$work"
        echo "$name: could not fetch the source of $source $version" >&2
        return 1
      fi
      [ "$fetched" != "$version" ] && echo "$name: took $source $fetched for the installed $version" >&2
      rm -rf "$folder"
      mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)" "$folder"
      rm -rf "$work"
      echo "$source $fetched" >"$folder/.unpacked"
    fi
    echo "$folder"
  done
}

# _debian_source_fetch NAME WORK SOURCE VERSION: the source unpacked in WORK (emptied first), the
# installed VERSION first; where its source is out of reach (a security update's source is not on
# every mirror), the other Debian revisions of the same upstream version, newest first (the builds'
# byte comparisons tell whether the code that matters differs). Prints the version unpacked.
_debian_source_fetch() {
  local name="$1" work="$2" source="$3" version="$4" candidate
  for candidate in "$version" $(_debian_source_revisions "$source" "$version"); do
    find "$work" -mindepth 1 -delete
    echo "$name: fetching the Debian source of $source $candidate" >&2
    # dpkg-source applies Debian's patches as it unpacks.
    if (cd "$work" && apt-get source -qq "$source=$candidate" >/dev/null 2>"$work/.log"); then
      rm -f "$work/.log"
      echo "$candidate"
      return 0
    fi
    grep '^E:' "$work/.log" | head -2 >&2
  done
  return 1
}

# The versions of source package $1 apt knows with the upstream version of $2, other than $2, newest first.
_debian_source_revisions() {
  local upstream="${2%-*}"
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | sort -rV |
    while read -r v; do [ "$v" != "$2" ] && [ "${v%-*}" = "$upstream" ] && echo "$v"; done
}

# Whether apt knows of any source package list.
_debian_sources_listed() {
  grep -Eqs '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
}

# deb-src entries for the machine's Debian archives (deb822 or one-line lists), then apt-get update.
_debian_sources_add() {
  local name="$1" sudo_cmd="$2" list=/etc/apt/sources.list.d/intro-deb-src
  echo "$name: adding deb-src entries for Debian's archives ($list.*)" >&2
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo_cmd tee "$list.sources" >/dev/null
  else
    grep -hE '^deb .*debian' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed 's/^deb /deb-src /' | $sudo_cmd tee "$list.list" >/dev/null
  fi
  $sudo_cmd apt-get update -qq
}
