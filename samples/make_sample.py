#!/usr/bin/env python3
"""Builds First Choice documents byte by byte.

As a program it writes samples/memo.doc, a short memo that uses every feature
of the format. The helpers are shared with the benchmark's document generator.

Format: a 512-byte header (not interpreted by the converter), then the body.
Line ends are 0x0D 0x80 or 0x0D 0xE0 0x81. A formatted character is a pair:
a lead byte (the character plus 0x80, or an upper-half code page 437 byte) and
an attribute byte 0x80 + bits: 0x01 underline, 0x02 bold, 0x04 emphasis,
0x08 extended (upper-half) character.
"""
import pathlib

UNDERLINE, BOLD, EMPHASIS, EXTENDED = 0x01, 0x02, 0x04, 0x08
SHORT_LINE_END = b"\x0d\x80"
LONG_LINE_END = b"\x0d\xe0\x81"


def header():
    """512 header bytes with the ASCII signature GERBILDOC at offset 9."""
    data = bytearray(512)
    data[0:9] = bytes(range(1, 10))
    data[9:18] = b"GERBILDOC"
    return bytes(data)


def plain(text):
    return text.encode("ascii")


def formatted(text, bits):
    """Each character of `text` as a pair carrying the attribute `bits`."""
    out = bytearray()
    for c in plain(text):
        out += bytes([c + 0x80, 0x80 | bits])
    return bytes(out)


def extended(cp437_byte, bits=0):
    """One upper-half code page 437 character as a pair."""
    return bytes([cp437_byte, 0x80 | EXTENDED | bits])


def memo_body():
    box_h = extended(0xC4) * 3
    lines = [
        formatted("MEMORANDUM", BOLD) + SHORT_LINE_END,
        plain("To: Ren") + extended(0x82) + plain(" Dupont") + LONG_LINE_END,
        plain("Re: Q3 figures & the <draft> budget") + SHORT_LINE_END,
        SHORT_LINE_END,
        plain("Please ") + formatted("read", UNDERLINE) + plain(" the ")
        + formatted("attached", EMPHASIS) + plain(" table:") + LONG_LINE_END,
        extended(0xDA) + box_h + extended(0xC2) + box_h + extended(0xBF) + SHORT_LINE_END,
        extended(0xB3) + plain("Q3 ") + extended(0xB3) + plain("12%") + extended(0xB3)
        + SHORT_LINE_END,
        extended(0xC0) + box_h + extended(0xC1) + box_h + extended(0xD9) + SHORT_LINE_END,
        plain("Gr") + extended(0x81) + plain("sse, ") + formatted("Fran", UNDERLINE | BOLD)
        + extended(0x87, UNDERLINE | BOLD) + formatted("ois", UNDERLINE | BOLD) + LONG_LINE_END,
        formatted("x<y", BOLD) + SHORT_LINE_END,
        plain("-- end"),
    ]
    return b"".join(lines)


if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    (here / "memo.doc").write_bytes(header() + memo_body())
