#!/usr/bin/env python3
# Writes the capture encoding fixtures: pages, a web archive and RTF files in
# the encodings other programs save them in. Python's codecs (not the ICU
# converters Kestrin reads with) make the bytes. Run from this folder.
import base64, codecs

FR = "Crème brûlée – “quoted” costs 5 € at the café"
DE = "Grüße aus München, señor: ½ Stück Käse für 3 Gäste"
JA = "東京の天気は晴れです。明日は雨が降るでしょう。週末は出かけましょう。"
RU = "Привет, мир! Съешь же ещё этих мягких французских булок, да выпей чаю."
PL = "Zażółć gęślą jaźń. Příliš žluťoučký kůň úpěl ďábelské ódy."
EL = "Καλημέρα κόσμε, ξεσκεπάζω την ψυχοφθόρα βδελυγμία."


def page(body, meta=""):
    return f"<!DOCTYPE html><html><head>{meta}<title>Page</title></head><body><h1>Title</h1><p>{body}</p></body></html>\n"


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


write("windows-1252.html", page(FR, '<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">').encode("cp1252"))
write("iso-8859-1.html", page(DE, '<meta charset="ISO-8859-1">').encode("latin-1"))
write("shift_jis.html", page(JA, "<meta charset='Shift_JIS'>").encode("shift_jis"))
write("utf-16.html", codecs.BOM_UTF16_LE + page(RU).encode("utf-16-le"))
write("utf-16be-nomark.html", page(EL).encode("utf-16-be"))
write("undeclared-1252.html", page(FR + ". " + DE).encode("cp1252"))
write("undeclared-shift_jis.html", page(JA * 2).encode("shift_jis"))
write("undeclared-1251.html", page(RU + " " + RU).encode("cp1251"))
stray = page("Before the stray byte, " + FR).encode("utf-8")
stray = stray.replace(b"Before the", b"Before\xe9the")
write("utf-8-stray-byte.html", stray.replace(b"<head>", b'<head><meta charset="utf-8">'))
write("utf-8-undeclared-stray-byte.html", stray)

archive = f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
\t<key>WebMainResource</key>
\t<dict>
\t\t<key>WebResourceData</key>
\t\t<data>{base64.b64encode(page(RU).encode("cp1251")).decode()}</data>
\t\t<key>WebResourceMIMEType</key>
\t\t<string>text/html</string>
\t\t<key>WebResourceTextEncodingName</key>
\t\t<string>windows-1251</string>
\t\t<key>WebResourceURL</key>
\t\t<string>https://example.ru/</string>
\t</dict>
</dict>
</plist>
"""
write("windows-1251.webarchive", archive.encode("ascii"))


def rtf_escape(text, codec):
    out = bytearray()
    for b in text.encode(codec):
        if b >= 0x80:
            out += b"\\'%02x" % b
        elif chr(b) in "\\{}":
            out += b"\\" + bytes([b])
        else:
            out.append(b)
    return bytes(out)


def rtf(cp, fonts, body_font, text, codec):
    head = b"{\\rtf1\\ansi\\ansicpg%d\\deff0{\\fonttbl%s}\n" % (cp, fonts)
    return head + b"{\\*\\generator Writer 1.0;}\\f%d\\fs24 " % body_font + rtf_escape(text, codec) + b"\\par\n}\n"


write("cp1250.rtf", rtf(1250, b"{\\f0\\fswiss\\fcharset238 Arial;}", 0, PL, "cp1250"))
write("cp1251.rtf", rtf(1251, b"{\\f0\\fswiss\\fcharset204 Arial;}", 0, RU, "cp1251"))
write("cp1253.rtf", rtf(1253, b"{\\f0\\fswiss\\fcharset161 Arial;}", 0, EL, "cp1253"))
write("cp932.rtf", rtf(932, b"{\\f0\\fnil\\fcharset128 MS Mincho;}", 0, JA, "cp932"))
# A document in 1252 whose second font is Cyrillic: the font decides.
write("fcharset204.rtf", rtf(1252, b"{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset204 Times New Roman CYR;}", 1, RU, "cp1251"))
