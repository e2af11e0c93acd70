#!/usr/bin/env python3
"""Writes large First Choice documents for the benchmark.

usage: make_documents.py DIR [MIB]

DIR/plain.doc: ordinary text, a line end every 60-80 bytes, both kinds of line end.
DIR/formatted.doc: the same kind of text with about 5% of the words bold,
underlined or emphasised, and about 1% of the characters upper-half ones.
Both are MIB mebibytes (default 128) and made from a repeated block of random
text, so that writing them is quick.
"""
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
BLOCK_SIZE = 4 << 20


def make_block(rng, formatted):
    out = bytearray()
    line = 0
    width = rng.randint(60, 80)
    while len(out) < BLOCK_SIZE:
        word = rng.choice(WORDS)
        if formatted and rng.random() < 0.01 * 6:  # ~1% of characters upper-half
            cut = rng.randrange(len(word) + 1)
            piece = (fc.plain(word[:cut]) + fc.extended(rng.choice(ACCENTED))
                     + fc.plain(word[cut:]))
            length = len(word) + 1
        elif formatted and rng.random() < 0.05:
            piece = fc.formatted(word, rng.choice(FORMATS))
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
    return bytes(out)


def write_document(path, block, size):
    with open(path, "wb") as f:
        f.write(fc.header())
        written = 0
        while written < size:
            chunk = block[: size - written]
            f.write(chunk)
            written += len(chunk)


def main():
    out_dir = pathlib.Path(sys.argv[1])
    size = int(sys.argv[2]) << 20 if len(sys.argv) > 2 else 128 << 20
    out_dir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(437)
    write_document(out_dir / "plain.doc", make_block(rng, False), size)
    write_document(out_dir / "formatted.doc", make_block(rng, True), size)


if __name__ == "__main__":
    main()
