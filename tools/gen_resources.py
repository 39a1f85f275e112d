#!/usr/bin/env python3
"""Packs the built-in texts and dialog templates into a C++ source.

Reads resources/messages.txt and resources/dialogs.txt and writes one C++
file with the data that resources/messages.cpp loads:

  MessageOffsets          53 u32: the offset of each message in the
                          decompressed table, and of the main dialog template
  PackedMessageTable      raw DEFLATE: the 52 NUL-terminated messages followed
                          directly by the main dialog template
  PackedPasswordTemplate  raw DEFLATE: the password dialog template

It runs at build time in every build (the Windows cross builds cannot easily
run a host C++ tool), so it needs nothing beyond Python 3 and its zlib
module.  Anything that would not fit the buffers the program loads the data
into stops the build here rather than failing at start-up.

    gen_resources.py --messages M --dialogs D --output OUT.cpp [--summary]
"""
import argparse
import os
import struct
import sys
import zlib

MESSAGE_COUNT = 52
MAIN_TEMPLATE_ID = 52
# The loader inflates into a block of 5,619 bytes whose last two bytes are
# guards, and start-up hands the 1,024 bytes from the main template's start
# to the dialog manager: both must lie inside the block.
TABLE_BLOCK = 5619
TABLE_LIMIT = 5617
TEMPLATE_HANDOVER = 1024
# The password dialog inflates its template into a 600-byte buffer.
PASSWORD_BUFFER = 600

STYLES = {
    "WS_POPUP": 0x80000000,
    "WS_VISIBLE": 0x10000000,
    "WS_CAPTION": 0x00C00000,
    "WS_SYSMENU": 0x00080000,
    "DS_MODALFRAME": 0x80,
    "DS_SETFONT": 0x40,
    "DS_3DLOOK": 0x4,
    "WS_CHILD": 0x40000000,
    "WS_GROUP": 0x00020000,
    "WS_TABSTOP": 0x00010000,
    "WS_BORDER": 0x00800000,
    "SS_NOPREFIX": 0x80,
    "SS_CENTER": 0x1,
    "SS_LEFT": 0x0,
    "ES_AUTOHSCROLL": 0x80,
    "ES_PASSWORD": 0x20,
    "BS_PUSHBUTTON": 0x0,
    "BS_DEFPUSHBUTTON": 0x1,
    "BS_AUTOCHECKBOX": 0x3,
}
DS_SETFONT = STYLES["DS_SETFONT"]

# The predefined window classes, which a template names by ordinal.
CLASS_ORDINALS = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82}


class SourceError(Exception):
    pass


# ---- Reading the sources ----

def logical_lines(path):
    """(line number, text) of each logical line: comments and empty lines
    dropped, a line that starts with a blank joined to the one above."""
    lines = []
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            text = raw.rstrip("\r\n")
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            if text[0] in " \t":
                if not lines:
                    raise SourceError("%s:%d: continuation with nothing above" % (path, number))
                lines[-1] = (lines[-1][0], lines[-1][1] + " " + text.strip())
            else:
                lines.append((number, text))
    return lines


def tokens(path, number, text):
    """Words and quoted texts of a line, as ("word", s) and ("text", s)."""
    out = []
    i = 0
    where = "%s:%d" % (path, number)
    while i < len(text):
        c = text[i]
        if c in " \t":
            i += 1
        elif c == '"':
            i += 1
            value = []
            while True:
                if i >= len(text):
                    raise SourceError(where + ": text without its closing quote")
                c = text[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    escape = text[i + 1:i + 2]
                    if escape == "n":
                        value.append("\n")
                    elif escape in ('"', "\\"):
                        value.append(escape)
                    else:
                        raise SourceError(where + ": unknown escape \\" + escape)
                    i += 2
                else:
                    value.append(c)
                    i += 1
            out.append(("text", "".join(value)))
        else:
            j = i
            while j < len(text) and text[j] not in ' \t"':
                j += 1
            out.append(("word", text[i:j]))
            i = j
    return out


def check_text(where, value):
    for c in value:
        if c == "\0" or ord(c) > 0x7F or (ord(c) < 0x20 and c != "\n"):
            raise SourceError("%s: character 0x%02X is not allowed in a text" % (where, ord(c)))


def read_messages(path):
    texts = [None] * MESSAGE_COUNT
    for number, line in logical_lines(path):
        where = "%s:%d" % (path, number)
        parts = tokens(path, number, line)
        if len(parts) < 2 or parts[0][0] != "word" or not parts[0][1].isdigit():
            raise SourceError(where + ": expected an id and a quoted text")
        if any(kind != "text" for kind, _ in parts[1:]):
            raise SourceError(where + ": a message is an id and quoted texts only")
        ident = int(parts[0][1])
        if ident >= MESSAGE_COUNT:
            raise SourceError("%s: id %d is beyond the last message (%d)"
                              % (where, ident, MESSAGE_COUNT - 1))
        if texts[ident] is not None:
            raise SourceError("%s: id %d is given twice" % (where, ident))
        value = "".join(v for _, v in parts[1:])
        check_text(where, value)
        texts[ident] = value
    return [t if t is not None else "" for t in texts]


def number(where, word):
    kind, value = word
    if kind != "word" or not value.isdigit():
        raise SourceError("%s: expected a number, found %r" % (where, value))
    result = int(value)
    if result > 0x7FFF:
        raise SourceError("%s: %d does not fit a template field" % (where, result))
    return result


def style_value(where, words):
    value = 0
    for kind, name in words:
        if kind != "word" or name not in STYLES:
            raise SourceError("%s: unknown style %r" % (where, name))
        value |= STYLES[name]
    return value


def read_dialogs(path):
    dialogs = {}
    current = None
    for line_number, line in logical_lines(path):
        where = "%s:%d" % (path, line_number)
        parts = tokens(path, line_number, line)
        keyword = parts[0][1]
        args = parts[1:]
        if parts[0][0] != "word":
            raise SourceError(where + ": a line starts with a keyword")
        if keyword == "dialog":
            if current is not None or len(args) != 1:
                raise SourceError(where + ": dialog NAME, outside any other dialog")
            current = {"name": args[0][1], "controls": [], "where": where,
                       "control_style": 0, "title": "", "font": None}
        elif current is None:
            raise SourceError(where + ": %s outside a dialog" % keyword)
        elif keyword == "end":
            for needed in ("size", "style", "rect"):
                if needed not in current:
                    raise SourceError("%s: dialog %s has no %s"
                                      % (where, current["name"], needed))
            if current["name"] in dialogs:
                raise SourceError("%s: dialog %s twice" % (where, current["name"]))
            dialogs[current["name"]] = current
            current = None
        elif keyword == "size" and len(args) == 1:
            current["size"] = int(args[0][1])
        elif keyword == "style":
            current["style"] = style_value(where, args)
        elif keyword == "rect" and len(args) == 4:
            current["rect"] = [number(where, a) for a in args]
        elif keyword == "title" and len(args) == 1 and args[0][0] == "text":
            check_text(where, args[0][1])
            current["title"] = args[0][1]
        elif keyword == "font" and len(args) == 2 and args[1][0] == "text":
            current["font"] = (number(where, args[0]), args[1][1])
        elif keyword == "controls":
            current["control_style"] = style_value(where, args)
        elif keyword == "control" and len(args) >= 8 and args[3][0] == "text":
            ident = number(where, args[0])
            cls = args[2][1]
            check_text(where, args[3][1])
            current["controls"].append({
                "id": ident,
                "class": CLASS_ORDINALS.get(cls, cls),
                "text": args[3][1],
                "rect": [number(where, a) for a in args[4:8]],
                "style": current["control_style"] | style_value(where, args[8:]),
            })
        else:
            raise SourceError("%s: cannot read %r" % (where, line.strip()))
    if current is not None:
        raise SourceError("%s: dialog %s has no end" % (path, current["name"]))
    for needed in ("main", "password"):
        if needed not in dialogs:
            raise SourceError("%s: no dialog %s" % (path, needed))
    return dialogs


# ---- Building a template ----

def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


def align4(data):
    return data + b"\0" * (-len(data) % 4)


def build_template(dialog):
    """The standard Win32 layout: DLGTEMPLATE, menu, class, title, font when
    DS_SETFONT, then each DLGITEMTEMPLATE on a DWORD boundary with its class,
    text and an empty creation data count."""
    style = dialog["style"]
    if (dialog["font"] is not None) != bool(style & DS_SETFONT):
        raise SourceError("%s: dialog %s: a font goes with DS_SETFONT and only with it"
                          % (dialog["where"], dialog["name"]))
    x, y, w, h = dialog["rect"]
    out = struct.pack("<IIHhhhh", style, 0, len(dialog["controls"]), x, y, w, h)
    out += b"\0\0"  # no menu
    out += b"\0\0"  # the default dialog class
    out += utf16(dialog["title"])
    if dialog["font"] is not None:
        points, face = dialog["font"]
        out += struct.pack("<H", points) + utf16(face)
    for control in dialog["controls"]:
        out = align4(out)
        x, y, w, h = control["rect"]
        out += struct.pack("<IIhhhhH", control["style"], 0, x, y, w, h, control["id"])
        if isinstance(control["class"], int):
            out += struct.pack("<HH", 0xFFFF, control["class"])
        else:
            out += utf16(control["class"])
        out += utf16(control["text"])
        out += b"\0\0"  # no creation data
    if len(out) > dialog["size"]:
        raise SourceError("%s: dialog %s takes %d bytes, more than its size %d"
                          % (dialog["where"], dialog["name"], len(out), dialog["size"]))
    return out + b"\0" * (dialog["size"] - len(out))


# ---- Packing ----

def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(data) + packer.flush()
    if zlib.decompress(packed, -15) != data:
        raise SourceError("the compressed data does not give back its input")
    return packed


def pack(messages_path, dialogs_path):
    texts = read_messages(messages_path)
    dialogs = read_dialogs(dialogs_path)
    offsets = []
    table = b""
    for text in texts:
        offsets.append(len(table))
        table += text.encode("ascii") + b"\0"
    offsets.append(len(table))
    main_template = build_template(dialogs["main"])
    table += main_template
    if len(table) > TABLE_LIMIT:
        raise SourceError("the message table is %d bytes; the loader takes at most %d"
                          % (len(table), TABLE_LIMIT))
    if offsets[MAIN_TEMPLATE_ID] + TEMPLATE_HANDOVER > TABLE_BLOCK - 2:
        raise SourceError("the messages take %d bytes; the main template must start by %d"
                          % (offsets[MAIN_TEMPLATE_ID], TABLE_BLOCK - 2 - TEMPLATE_HANDOVER))
    password_template = build_template(dialogs["password"])
    if len(password_template) > PASSWORD_BUFFER:
        raise SourceError("the password template is %d bytes; its buffer holds %d"
                          % (len(password_template), PASSWORD_BUFFER))
    return {
        "offsets": offsets,
        "table": table,
        "packed_table": deflate(table),
        "main_template": main_template,
        "password_template": password_template,
        "packed_password": deflate(password_template),
    }


def c_bytes(data):
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    return "\n".join(rows)


def c_source(data, sources):
    offsets = data["offsets"]
    offset_rows = []
    for i in range(0, len(offsets), 8):
        offset_rows.append("    " + ", ".join("%d" % o for o in offsets[i:i + 8]) + ",")
    return """\
// Generated by tools/gen_resources.py from {sources}.
// Do not edit: change the sources and rebuild.
#include "resources/packed.h"

const uint32_t MessageOffsets[MESSAGE_OFFSET_COUNT] = {{
{offsets}
}};

// {table_length} bytes: {text_length} of messages and the {main_length}-byte main dialog template.
static const uint8_t MessageTableBytes[{packed_table_length}] = {{
{packed_table}
}};
const PackedStream PackedMessageTable = {{MessageTableBytes, {packed_table_length}}};

// The {password_length}-byte password dialog template.
static const uint8_t PasswordTemplateBytes[{packed_password_length}] = {{
{packed_password}
}};
const PackedStream PackedPasswordTemplate = {{PasswordTemplateBytes, {packed_password_length}}};
""".format(
        sources=" and ".join(sources),
        offsets="\n".join(offset_rows),
        table_length=len(data["table"]),
        text_length=offsets[MAIN_TEMPLATE_ID],
        main_length=len(data["main_template"]),
        packed_table_length=len(data["packed_table"]),
        packed_table=c_bytes(data["packed_table"]),
        password_length=len(data["password_template"]),
        packed_password_length=len(data["packed_password"]),
        packed_password=c_bytes(data["packed_password"]),
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--messages", required=True)
    parser.add_argument("--dialogs", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--summary", action="store_true", help="print the sizes")
    args = parser.parse_args()
    try:
        data = pack(args.messages, args.dialogs)
    except (SourceError, OSError, UnicodeDecodeError) as error:
        print("gen_resources: %s" % error, file=sys.stderr)
        return 1
    sources = [os.path.basename(args.messages), os.path.basename(args.dialogs)]
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output + ".tmp", "w", encoding="ascii") as f:
        f.write(c_source(data, sources))
    os.replace(args.output + ".tmp", args.output)
    if args.summary:
        print("message table: %d bytes (%d of messages, main template %d), %d compressed"
              % (len(data["table"]), data["offsets"][MAIN_TEMPLATE_ID],
                 len(data["main_template"]), len(data["packed_table"])))
        print("password template: %d bytes, %d compressed"
              % (len(data["password_template"]), len(data["packed_password"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
