#!/usr/bin/env python3
"""Documents for the checks of the html5 page by other tools, and the checks
of what pandoc reads of the pages.

usage: forms.py make DIR        writes DIR/NAME.doc and DIR/NAME.json
       forms.py check DIR       checks DIR/NAME.html (the html5 pages) with pandoc
       forms.py same PAGE FILE  whether FILE (.md, .docx or .odt) has PAGE's text

make writes a table of bodies, each with what it holds: the lines of the
document, each a list of [character, bits] (bits 1 underline, 2 bold,
4 emphasis), the characters as the DOS screen showed them. The bodies cover
every byte raw and in pairs (plain, extended, formatted), every change of
formatting between two characters, both line ends, empty lines, runs of
spaces and underlined spaces; the sample (samples/memo.doc) is copied beside
them without a table.

check reads each page as a browser's parser does (html.parser: the
characters inside U, B and EM, a <br> a line break), which must be the
table where there is one; then it has pandoc read the page (-f html, its
document tree), write it as Markdown, .docx and .odt, and reads each of those
back: every character must come back with its formatting, and every line
break. White space is compared as tools that fold it see it: a run of
spaces and tabs is one space (U+00A0 stays itself).
"""
import html.parser
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "samples"))
import make_sample as fc  # noqa: E402

# What the DOS screen showed for 0x00-0x1F (0x00 a blank; tab, LF and CR are
# the text's own; the html5 page, which XML tools must read, writes a form
# feed as the screen's character too) and 0x7F; the upper half is code page 437.
SCREEN = (" ☺☻♥♦♣♠•◘\t\n♂♀\r♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
LINE_END = [fc.SHORT_LINE_END, fc.LONG_LINE_END]
BITS = {"u": 1, "b": 2, "em": 4}


def screen(byte):
    if byte < 0x20:
        return SCREEN[byte]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


class Body:
    """A body built up with what it holds."""

    def __init__(self):
        self.data = bytearray()
        self.lines = [[]]

    def char(self, data, character, bits=0):
        self.data += data
        if character in "\r\n":
            self.lines.append([])
        else:
            self.lines[-1].append([character, bits])

    def text(self, text, bits=0):
        for c in text:
            shown = c if c in "\r\n" else screen(ord(c))
            self.char(fc.formatted(c, bits) if bits else fc.plain(c), shown, bits)

    def line_end(self, long=False):
        self.data += LINE_END[long]
        self.lines.append([])


def raw_bytes():
    body = Body()
    for b in range(256):
        body.text("x")
        if b not in (0x0D, 0x0A):
            body.char(bytes([b]), screen(b))
        else:
            body.char(bytes([b]), "\n")
        body.text("y")
        body.line_end(b % 2 == 1)
    return body


def pairs():
    body = Body()
    for lead in range(0x80, 0x100):
        for attribute in (0x80, 0x88, 0x8F, 0x83, 0x8D):
            plain_char = screen(lead - 0x80)
            character = screen(lead) if attribute & 0x08 else plain_char
            body.text("x")
            body.char(bytes([lead, attribute]), "\n" if character in "\r\n" else character,
                      attribute & 0x07)
            body.text("y")
        body.line_end(lead % 2 == 0)
    return body


def formatting():
    body = Body()
    for first in range(8):
        for second in range(8):
            body.text("p", first)
            body.text("q", second)
            body.text(" ")
        body.line_end(first % 2 == 1)
    return body


def lines_and_spaces():
    body = Body()
    body.line_end()
    body.line_end(True)
    body.text("  two spaces in front, three   between, one at the end ")
    body.line_end()
    body.text("a")
    body.text("   ", 1)
    body.text("b ")
    body.text("c d", 3)
    body.text(" e")
    body.line_end(True)
    body.text("tab\tand\fform feed")
    body.line_end()
    body.text("bold", 2)
    body.line_end()
    body.text("last line")
    return body


TABLE = {
    "raw_bytes": raw_bytes,
    "pairs": pairs,
    "formatting": formatting,
    "lines_and_spaces": lines_and_spaces,
    "empty": Body,
}


def make(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name, build in TABLE.items():
        body = build()
        (folder / f"{name}.doc").write_bytes(fc.header() + bytes(body.data))
        (folder / f"{name}.json").write_text(json.dumps(body.lines, ensure_ascii=False))
    shutil.copy(pathlib.Path(fc.__file__).parent / "memo.doc", folder / "memo.doc")


class PageReader(html.parser.HTMLParser):
    """The characters of a page's <main>, with the U, B and EM around each."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside = False
        self.open = []
        self.chars = []

    def handle_starttag(self, tag, attrs):
        if tag == "main":
            self.inside = True
        elif tag == "br" and self.inside:
            self.chars.append(["\n", 0])
        elif tag in BITS and self.inside:
            self.open.append(tag)
        elif self.inside:
            raise ValueError(f"<{tag}> in the page's text")

    def handle_endtag(self, tag):
        if tag == "main":
            self.inside = False
        elif tag in BITS and self.inside:
            if not self.open or self.open[-1] != tag:
                raise ValueError(f"</{tag}> closes out of order")
            self.open.pop()

    def handle_data(self, data):
        if self.inside:
            bits = sum(BITS[t] for t in self.open)
            self.chars.extend([c, bits] for c in data)


def folded(chars):
    """`chars` ([character, bits]) as tools that fold white space see them:
    a run of spaces and tabs one space, its bits dropped, as a
    space's formatting is not shown; no space at a line's ends."""
    out = []
    for c, bits in chars:
        if c in " \t":
            if out and out[-1][0] not in (" ", "\n"):
                out.append([" ", 0])
        else:
            if c == "\n" and out and out[-1][0] == " ":
                out.pop()
            out.append([c, bits if c != "\n" else 0])
    while out and out[-1][0] in (" ", "\n"):
        out.pop()
    return out


def table_chars(lines):
    chars = []
    for i, line in enumerate(lines):
        if i:
            chars.append(["\n", 0])
        chars.extend(line)
    return chars


def pandoc_chars(tree):
    """The characters of pandoc's document tree, with their formatting."""
    chars = []

    def inlines(items, bits):
        for item in items:
            kind, content = item["t"], item.get("c")
            if kind == "Str":
                chars.extend([c, bits] for c in content)
            elif kind in ("Space", "SoftBreak"):
                chars.append([" ", bits])
            elif kind == "LineBreak":
                chars.append(["\n", 0])
            elif kind in ("Strong", "Emph", "Underline"):
                inlines(content, bits | {"Strong": 2, "Emph": 4, "Underline": 1}[kind])
            elif kind == "Span":
                underline = 1 if "underline" in content[0][1] else 0
                inlines(content[1], bits | underline)
            else:
                raise ValueError(f"pandoc read {kind}, not text")

    def blocks(items):
        for item in items:
            kind, content = item["t"], item.get("c")
            if kind in ("Plain", "Para"):
                if chars:
                    chars.append(["\n", 0])
                inlines(content, 0)
            elif kind == "Div":
                blocks(content[1])
            else:
                raise ValueError(f"pandoc read a {kind}")

    blocks(tree["blocks"])
    return chars


def pandoc(args, data=None):
    return subprocess.run(["pandoc", *args], input=data, capture_output=True, check=True).stdout


W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def run_bits(props):
    """The formatting a .docx's run properties (w:rPr) give."""
    u = props.find(W + "u")
    return ((2 if props.find(W + "b") is not None else 0) | (4 if props.find(W + "i") is not None else 0)
            | (1 if u is not None and u.get(W + "val") != "none" else 0))


def docx_chars(path):
    """The characters of a .docx, and its title paragraph's text."""
    docx = zipfile.ZipFile(path)
    root = ET.fromstring(docx.read("word/document.xml"))
    # The character styles a run may name (an office suite's "Emphasis").
    named = {}
    if "word/styles.xml" in docx.namelist():
        for style in ET.fromstring(docx.read("word/styles.xml")).iter(W + "style"):
            props = style.find(W + "rPr")
            named[style.get(W + "styleId")] = run_bits(props) if props is not None else 0
    chars = []
    title = ""
    for p in root.iter(W + "p"):
        style = p.find(f"{W}pPr/{W}pStyle")
        if style is not None and style.get(W + "val") == "Title":
            title += "".join(t.text or "" for t in p.iter(W + "t"))
            continue
        if chars:
            chars.append(["\n", 0])
        for run in p.iter(W + "r"):
            props = run.find(W + "rPr")
            bits = 0
            if props is not None:
                bits = run_bits(props)
                style = props.find(W + "rStyle")
                bits |= named.get(style.get(W + "val"), 0) if style is not None else 0
            for part in run:
                if part.tag == W + "t":
                    chars.extend([c, bits] for c in part.text or "")
                elif part.tag == W + "br":
                    chars.append(["\n", 0])
                elif part.tag == W + "tab":
                    chars.append(["\t", bits])
    return chars, title


TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
STYLE = "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}"
FO = "{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}"


def odt_chars(path):
    """The characters of an .odt, and its title paragraph's text."""
    odt = zipfile.ZipFile(path)
    root = ET.fromstring(odt.read("content.xml"))
    styles = {}
    # The named styles (an office suite's "Emphasis") and the automatic ones.
    named = ET.fromstring(odt.read("styles.xml")) if "styles.xml" in odt.namelist() else root
    for style in [*named.iter(STYLE + "style"), *root.iter(STYLE + "style")]:
        props = style.find(STYLE + "text-properties")
        bits = 0
        if props is not None:
            bits |= 2 if props.get(FO + "font-weight") == "bold" else 0
            bits |= 4 if props.get(FO + "font-style") == "italic" else 0
            underline = props.get(STYLE + "text-underline-style")
            bits |= 1 if underline not in (None, "none") else 0
        styles[style.get(STYLE + "name")] = bits
    chars = []

    def walk(element, bits):
        if element.text:
            chars.extend([c, bits] for c in element.text)
        for child in element:
            if child.tag == TEXT + "span":
                walk(child, bits | styles.get(child.get(TEXT + "style-name"), 0))
            elif child.tag == TEXT + "line-break":
                chars.append(["\n", 0])
            elif child.tag == TEXT + "s":
                chars.extend([" ", bits] for _ in range(int(child.get(TEXT + "c", "1"))))
            elif child.tag == TEXT + "tab":
                chars.append(["\t", bits])
            else:
                walk(child, bits)
            if child.tail:
                chars.extend([c, bits] for c in child.tail)

    title = ""
    for p in root.iter(TEXT + "p"):
        if p.get(TEXT + "style-name") == "Title":
            title += "".join(p.itertext())
            continue
        if chars:
            chars.append(["\n", 0])
        walk(p, 0)
    return chars, title


def first_difference(expected, got):
    for i, (e, g) in enumerate(zip(expected, got)):
        if e != g:
            return f"at {i}: {e} where the page has it, {g} read"
    return f"{len(expected)} characters in the page, {len(got)} read"


def check(folder):
    failures = 0
    work = pathlib.Path(tempfile.mkdtemp(prefix="fcdoc-forms-"))
    try:
        for page in sorted(folder.glob("*.html")):
            try:
                failures += check_page(page, work)
            except (ValueError, subprocess.CalledProcessError) as e:
                failures += 1
                print(f"FAILED  {page.name}: {e}")
    finally:
        shutil.rmtree(work)
    return failures


def check_page(page, work):
    """Checks one page; returns how many of its checks failed."""
    failures = 0
    reader = PageReader()
    reader.feed(page.read_text(encoding="utf-8"))
    page_chars = reader.chars
    table = page.with_suffix(".json")
    results = {}
    if table.exists():
        results["the table"] = table_chars(json.loads(table.read_text(encoding="utf-8")))
    tree = pandoc(["-f", "html", "-t", "json", str(page)])
    results["pandoc -f html"] = pandoc_chars(json.loads(tree))
    markdown = pandoc(["-f", "json", "-t", "markdown"], tree)
    # Read back without citations, which an "@" in the text may start.
    back = pandoc(["-f", "markdown-citations", "-t", "json"], markdown)
    results["Markdown"] = pandoc_chars(json.loads(back))
    for kind, read in (("docx", docx_chars), ("odt", odt_chars)):
        out = work / f"{page.stem}.{kind}"
        pandoc(["-f", "html", "-o", str(out), str(page)])
        results[f".{kind}"], title = read(out)
        # The page's title is the document's name: the title of the
        # office document, not a line of its text.
        if title != f"{page.stem}.doc":
            failures += 1
            print(f"FAILED  {page.name}: .{kind}: titled {title!r}, not {page.stem}.doc")
    for what, chars in results.items():
        if what == "the table":
            # No white space folded; U+00A0 the space it stands for.
            want, got = ([[" " if c == "\u00a0" else c, b] for c, b in cs]
                         for cs in (page_chars, chars))
        else:
            want, got = folded(page_chars), folded(chars)
        if got != want:
            failures += 1
            print(f"FAILED  {page.name}: {what}: {first_difference(want, got)}")
        else:
            print(f"ok      {page.name}: {what}")
    return failures


def same(page, other):
    """Whether `other` (Markdown, .docx or .odt) has every character of the
    html5 page `page` with its formatting, and every line break."""
    reader = PageReader()
    reader.feed(page.read_text(encoding="utf-8"))
    if other.suffix == ".md":
        chars = pandoc_chars(json.loads(pandoc(["-f", "markdown-citations", "-t", "json", str(other)])))
    else:
        chars = {".docx": docx_chars, ".odt": odt_chars}[other.suffix](other)[0]
    want, got = folded(reader.chars), folded(chars)
    if got != want:
        print(f"{other.name} has not the text of {page.name}: {first_difference(want, got)}")
    return got == want


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "same":
        sys.exit(0 if same(pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])) else 1)
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "check"):
        sys.exit(__doc__.split("\n\n")[1])
    folder = pathlib.Path(sys.argv[2])
    if sys.argv[1] == "make":
        make(folder)
    else:
        sys.exit(1 if check(folder) else 0)


if __name__ == "__main__":
    main()
