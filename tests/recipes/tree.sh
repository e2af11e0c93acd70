# shellcheck shell=bash
# The archive that the README recipes are run on: names with spaces, an
# apostrophe, a double quote, a leading dash and letters outside ASCII, in
# folders of such names, beside a Word file, a document nobody may read, a
# folder named like a document and a file that is no document at all.
# Sourced by run.sh.

# One file a line: KIND, a tab, the path below the archive.
#   fc      a First Choice document (small, each with a body of its own)
#   large   a First Choice document larger than one read block
#   text    a plain text file named .doc: no signature, converts all the same
#   word    a Word 97-2003 file named .doc: refused
#   locked  a First Choice document with mode 000: cannot be opened
#   dir     a folder named .doc
#   gz      a First Choice document compressed with gzip
#   other   a file that is not named .doc
#   block   a folder with a file in it, standing where a page would go
# Two documents named memo.doc in different folders give the same page name.
TREE_FULL='fc	memo.doc
fc	John'"'"'s letter.doc
fc	the "final" draft.doc
fc	-o draft.doc
fc	Grüße an Zoë.doc
fc	日本語の手紙.doc
fc	letters 1990/OLD MEMO.DOC
large	letters 1990/long report.doc
fc	letters 1990/Zoë'"'"'s drafts/memo.doc
fc	letters 1990/Zoë'"'"'s drafts/Ελληνικά.doc
text	notes.doc
word	report.doc
locked	letters 1990/locked.doc
dir	folder.doc
gz	memo.doc.gz
other	readme.txt'

# The same archive without the files that cannot be converted.
TREE_CLEAN=$(printf '%s\n' "$TREE_FULL" | grep -v -E '^(word|locked)	')

# The full archive with the place of one page taken by a folder that is not empty.
TREE_BLOCKED="$TREE_FULL
block	letters 1990/Zoë's drafts/Ελληνικά.html"

# tree_rows VARIANT: the table of the archive VARIANT: full, clean, blocked,
# or readonly (the full archive, which nobody may write).
tree_rows() {
  case $1 in
    full|readonly) printf '%s\n' "$TREE_FULL" ;;
    clean) printf '%s\n' "$TREE_CLEAN" ;;
    blocked) printf '%s\n' "$TREE_BLOCKED" ;;
    *) echo "no such tree: $1" >&2; return 1 ;;
  esac
}

# tree_paths VARIANT KIND...: the paths of the files of these kinds, one a line.
tree_paths() {
  local variant=$1 kind path
  shift
  tree_rows "$variant" | while IFS=$'\t' read -r kind path; do
    case " $* " in *" $kind "*) printf '%s\n' "$path" ;; esac
  done
}

# tree_kind VARIANT PATH: the kind of the file PATH of VARIANT.
tree_kind() {
  tree_rows "$1" | awk -F'\t' -v path="$2" '$2 == path { print $1; exit }'
}

# The 512-byte header of a First Choice document: 9 bytes that vary, the
# signature at offset 9, zeros.
fc_header() {
  printf '\001\002\003\004\005\006\007\010\011GERBILDOC'
  head -c 494 /dev/zero
}

# fc_body N: a body of its own for document number N: plain text with the three
# characters that are escaped, both kinds of line end, a bold word ("Dear"
# as pairs with attribute 0x82), extended characters (u umlaut, upper half
# block) and an upper-half byte that is no pair (copied as it is).
fc_body() {
  printf 'Letter %d of the archive: <tags> & more\r\200' "$1"
  printf '\304\202\345\202\341\202\362\202 reader\r\340\201'
  printf 'Gr\201\210\337\210e, caf\351 number %d.\r\200' "$1"
}

# make_file KIND PATH: the file PATH of KIND. A document's body is numbered by
# the checksum of its path, so that it is the same in every variant of the tree.
make_file() {
  local kind=$1 path=$2 n
  n=$(printf '%s' "$path" | cksum | cut -d' ' -f1)
  mkdir -p -- "$(dirname -- "$path")"
  case $kind in
    fc|locked) { fc_header; fc_body "$n"; } > "$path" ;;
    large) { fc_header; fc_body "$n"
             head -c 300000 < <(yes 'A long line of the report, to make it larger than one block.')
             fc_body "$n"; } > "$path" ;;
    text) printf 'Notes kept as plain text, %d.\n' "$n" > "$path" ;;
    word) { printf '\320\317\021\340\241\261\032\341'; head -c 504 /dev/zero; printf 'Word body'; } > "$path" ;;
    dir) mkdir -p -- "$path" ;;
    gz) { fc_header; fc_body "$n"; } | gzip -n > "$path" ;;
    other) printf 'Not a document.\n' > "$path" ;;
    block) mkdir -p -- "$path" && printf 'kept\n' > "$path/kept.txt" ;;
  esac
  if [ "$kind" = locked ]; then chmod 000 "$path"; fi
}

# make_tree VARIANT DIR: makes the archive VARIANT in the new folder DIR.
make_tree() {
  local kind path
  mkdir -p -- "$2"
  while IFS=$'\t' read -r kind path; do
    (cd "$2" && make_file "$kind" "$path")
  done < <(tree_rows "$1")
  if [ "$1" = readonly ]; then chmod -R a-w "$2"; fi
}

# tree_listing DIR: every file and folder below DIR with its type, sorted.
tree_listing() {
  (cd "$1" && find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort)
}
