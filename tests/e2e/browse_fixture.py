# The browser's end-to-end pack, written into the current folder: a
# FILE_ID.DIZ, a 100-row piece with a record ("Long Harbour" by Kestrel /
# Mistral, each row its number and colour), a text file and a short piece.
def field(text, n):
    return text.ljust(n, b" ")[:n]

body = b"".join(b"\x1b[1;%dmline %03d of the long piece\x1b[0m\r\n" % (31 + i % 7, i) for i in range(1, 101))
record = (b"SAUCE00" + field(b"Long Harbour", 35) + field(b"Kestrel", 20) + field(b"Mistral", 20) + b"19961225"
          + len(body).to_bytes(4, "little") + bytes([1, 1]) + (80).to_bytes(2, "little")
          + (100).to_bytes(2, "little") + bytes(4) + bytes([0, 0]) + bytes(22))
assert len(record) == 128
open("LONG.ANS", "wb").write(body + b"\x1a" + record)
open("FILE_ID.DIZ", "wb").write(b"\x1b[1;33mTHE PACK\x1b[0m\r\nfour pieces\r\n")
open("short.asc", "wb").write(b"just text\r\n")
open("zebra.ans", "wb").write(b"\x1b[44;37m zebra \x1b[0m\r\n")
