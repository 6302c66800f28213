#!/bin/sh
# Makes the encoded files from the UTF-8 originals with iconv, the way other
# programs write them. Each file is <original>.<encoding>.txt; the tests
# compare what Kestrin reads with the original. Run from this folder.
set -eu
enc() { iconv -f UTF-8 -t "$2" "originals/$1.txt" > "$1.$3.txt"; }
bom() { { printf "$2"; iconv -f UTF-8 -t "$3" "originals/$1.txt"; } > "$1.$4.txt"; }

enc german-french ISO-8859-1 latin1
enc german-french WINDOWS-1252 cp1252
enc smart-quotes WINDOWS-1252 cp1252
enc cafe ISO-8859-1 latin1
enc japanese SHIFT_JIS shift_jis
enc japanese EUC-JP euc-jp
enc chinese GB18030 gb18030
enc chinese-traditional BIG5 big5
enc russian KOI8-R koi8-r
enc russian WINDOWS-1251 cp1251
enc greek ISO-8859-7 iso-8859-7
enc korean EUC-KR euc-kr
enc polish ISO-8859-2 iso-8859-2

for o in mixed german-french japanese; do
    enc $o UTF-16LE utf-16le
    enc $o UTF-16BE utf-16be
    bom $o '\377\376' UTF-16LE utf-16le-bom
    bom $o '\376\377' UTF-16BE utf-16be-bom
done
bom german-french '\357\273\277' UTF-8 utf-8-bom
enc mixed UTF-32LE utf-32le
bom mixed '\377\376\0\0' UTF-32LE utf-32le-bom

# UTF-8 with one word in Latin-1, as when two files are joined.
{ printf 'Gr\303\274\303\237e aus K\303\266ln, und im Caf\351 gibt es Kuchen.\n'; } > stray-byte.utf-8.txt
# Old Mac and Windows line ends.
sed 's/$/\r/' originals/german-french.txt | iconv -f UTF-8 -t WINDOWS-1252 > german-french.cp1252-crlf.txt
tr '\n' '\r' < originals/russian.txt > russian.utf-8-cr.txt
tr '\n' '\r' < originals/german-french.txt | iconv -f UTF-8 -t ISO-8859-1 > german-french.latin1-cr.txt

# Not text: the head of a gzip stream and a run of high bytes no text holds.
printf '\037\213\010\000\000\000\000\000\000\003\313\110\315\311\311\127\050\317\057\312\111\341\002\000\055\073\010\257\014\000\000\000' > not-text.gzip.bin
printf '\201\215\217\220\235\377\376\375\374\200\201\202\203\204\205\206\207\210\211\212\213\214' > not-text.high-bytes.bin
