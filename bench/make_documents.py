#!/usr/bin/env python3
"""Writes First Choice documents for the benchmark.

usage: make_documents.py DIR [MIB]
       make_documents.py --densest PATH MIB
       make_documents.py --small DIR COUNT [FOLDERS]

DIR/plain.doc: ordinary text, a line end every 60-80 bytes, both kinds of line end.
DIR/mixed.doc: the same kind of text with about 5% of the words bold,
underlined or emphasised, and about 1% of the characters upper-half ones.
DIR/heavy.doc: short formatted runs: most words carry a format of their own,
about 12.7 million runs of same-attribute pairs per 128 MiB.
DIR/dense.doc: the worst case for the page's size: every character an
upper-half one as a pair, a line end every 60-80 of them; the page is about
3.4 times the body.
Each is MIB mebibytes (default 128) and made from a repeated block of random
text, so that writing them is quick.

With --densest: PATH, the most page any body of its size can give: every
character a pair that opens the three elements with a character reference,
followed by a plain "&" that closes them; the page is 11.7 times the body.

With --small: COUNT documents DIR/small-NNNNN.doc of 2-20 KiB of mixed text.
With --small DIR COUNT FOLDERS: the same spread over FOLDERS folders, DIR/fNNN/small-NNNNN.doc.
"""
import argparse
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "samples"))
import make_sample as fc  # noqa: E402

WORDS = ("the of and to in is that for it as was with be by on not he this are or "
         "his from at which but have an they you were her she there been one all "
         "would their we him has when who will more no if out so said what up its "
         "about into than them can only other new some could time these two may "
         "then do first any my now such like our over man me even most made after "
         "also did many before must through back years where much your way well "
         "down should because each just those people budget memo quarter figures "
         "report meeting account letter office").split()
ACCENTED = [0x82, 0x85, 0x8A, 0x81, 0x84, 0x94, 0xE1, 0xA4, 0x87, 0xA0]
FORMATS = [fc.BOLD, fc.UNDERLINE, fc.EMPHASIS]
HEAVY_FORMATS = FORMATS + [fc.BOLD | fc.UNDERLINE, fc.BOLD | fc.EMPHASIS]
BLOCK_SIZE = 4 << 20

# Chances per word: (upper-half character inside, formatted word).
KINDS = {"plain": (0.0, 0.0), "mixed": (0.06, 0.05), "heavy": (0.02, 0.74), "dense": None}


def make_dense_block(rng, size):
    out = bytearray()
    while len(out) < size:
        for _ in range(rng.randint(60, 80)):
            out += fc.extended(rng.randrange(0x80, 0x100))
        out += fc.LONG_LINE_END if rng.random() < 0.5 else fc.SHORT_LINE_END
    return bytes(out[:size])


def make_block(rng, kind, size=BLOCK_SIZE):
    if kind == "dense":
        return make_dense_block(rng, size)
    accented, styled = KINDS[kind]
    formats = HEAVY_FORMATS if kind == "heavy" else FORMATS
    out = bytearray()
    line = 0
    width = rng.randint(60, 80)
    while len(out) < size:
        word = rng.choice(WORDS)
        if rng.random() < accented:
            cut = rng.randrange(len(word) + 1)
            piece = (fc.plain(word[:cut]) + fc.extended(rng.choice(ACCENTED))
                     + fc.plain(word[cut:]))
            length = len(word) + 1
        elif rng.random() < styled:
            piece = fc.formatted(word, rng.choice(formats))
            length = len(word)
        else:
            piece = fc.plain(word)
            length = len(word)
        out += piece + b" "
        line += length + 1
        if line >= width:
            out += fc.LONG_LINE_END if rng.random() < 0.5 else fc.SHORT_LINE_END
            line = 0
            width = rng.randint(60, 80)
    return bytes(out[:size])


def write_document(path, block, size):
    with open(path, "wb") as f:
        f.write(fc.header())
        written = 0
        while written < size:
            chunk = block[: size - written]
            f.write(chunk)
            written += len(chunk)


def parse_arguments(argv):
    """The command line, as the usage at the top of this file gives it."""
    parser = argparse.ArgumentParser(
        prog="make_documents.py", usage=__doc__.split("\n\n")[1].removeprefix("usage: "),
        description=__doc__.split("\n\n")[0],
        epilog="\n\n".join(__doc__.split("\n\n")[2:]),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--densest", action="store_true",
                      help="PATH MIB: one document, the most page any body of its size gives")
    mode.add_argument("--small", action="store_true",
                      help="DIR COUNT [FOLDERS]: COUNT small documents of mixed text")
    parser.add_argument("path", metavar="DIR|PATH", type=pathlib.Path)
    parser.add_argument("numbers", metavar="N", nargs="*", type=int,
                        help="MIB (default 128); with --densest MIB; with --small COUNT [FOLDERS]")
    args = parser.parse_args(argv)
    allowed = (1, 1) if args.densest else (1, 2) if args.small else (0, 1)
    if not allowed[0] <= len(args.numbers) <= allowed[1] or any(n < 0 for n in args.numbers):
        parser.error("wrong count of numbers, or a negative one (see --help)")
    return args


def main():
    args = parse_arguments(sys.argv[1:])
    if args.densest:
        size = args.numbers[0] << 20
        unit = fc.extended(0xC4, fc.BOLD | fc.UNDERLINE | fc.EMPHASIS) + b"&"
        write_document(args.path, unit * (BLOCK_SIZE // len(unit)), size)
        return
    if args.small:
        out_dir, count = args.path, args.numbers[0]
        folders = args.numbers[1] if len(args.numbers) > 1 else 0
        out_dir.mkdir(parents=True, exist_ok=True)
        rng = random.Random(2026)
        block = make_block(rng, "mixed", 1 << 20)
        for i in range(count):
            size = rng.randint(2 << 10, 20 << 10)
            start = rng.randrange(len(block) - size)
            folder = out_dir / f"f{i % folders:03d}" if folders else out_dir
            folder.mkdir(exist_ok=True)
            (folder / f"small-{i:05d}.doc").write_bytes(fc.header() + block[start:start + size])
        return
    out_dir = args.path
    size = args.numbers[0] << 20 if args.numbers else 128 << 20
    out_dir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(437)
    for kind in KINDS:
        write_document(out_dir / f"{kind}.doc", make_block(rng, kind), size)


if __name__ == "__main__":
    main()
