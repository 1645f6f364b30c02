#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

The seeds are committed; this script documents how each was made and
rewrites them all when run (python3 fuzz/make_seeds.py). The byte layout of
each target's input is described at the top of its source file.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
ROOT = os.path.dirname(HERE)


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def column_fields():
    # byte 0: width - 1 (+32: run floating-point mode); byte 1: decimals; field
    def seed(name, width, decimals, text, run_mode=False):
        write("fuzz_column_fields", name,
              bytes([width - 1 + (32 if run_mode else 0), decimals]) + text.encode("latin-1"))
    seed("i7_blanks_inside", 7, 0, "  1 2  ")
    seed("i7_sign_apart", 7, 0, "   -  5")
    seed("i7_point", 7, 0, "  12.0 ")
    seed("i7_tab", 7, 0, "\t     5")
    seed("f8_implied", 8, 5, "  123456")
    seed("f8_implied_left", 8, 5, "12")  # cut by the record end
    seed("f8_point", 8, 5, "   1.5  ")
    seed("f8_d_exponent", 8, 5, "1.0D1", True)
    seed("f8_sign_exponent", 8, 5, "1.0+1   ")
    seed("f8_two_points", 8, 5, " 1.5.   ")
    seed("f8_negative_zero", 8, 5, "-0.00000")
    seed("f8_nan", 8, 5, "  NaN   ")
    seed("f8_infinity", 8, 5, "Infinity")
    seed("f8_overflow", 8, 5, "1.0E+99")
    seed("f8_underflow", 8, 5, "1.0E-99", True)
    seed("f8_subnormal", 8, 5, "1.0E-40", True)
    seed("f8_leading_tab", 8, 5, "\t 0.25  ")


def free_convert():
    # byte 0: bit 0 run floating-point mode; then the token
    tokens = ["2000", "+2000", "-0", "2000.", "2.0e3", "2000.9", "1.0D0", "1.0Q0",
              "1+0", "1.5-3", "1.0e", "5E+", "INF", "-inf", "Infinity", "nan(1)", "NAB",
              "3000000000", "-2147483648", "2.5e9", "4.9999999999999999", "1e-46",
              "1e-400", "3.4028236e38", "1.7976931348623159e308", "'text'", ".TRUE.",
              "T", "abc", "0x1p3", "1_5", ".e3", "5;"]
    for i, t in enumerate(tokens):
        write("fuzz_free_convert", "token_%02d" % i, bytes([1 if i % 3 == 0 else 0]) + t.encode())
    write("fuzz_free_convert", "subnormal_run_mode", b"\x01" + b"1e-40")
    write("fuzz_free_convert", "long_number", b"\x00" + b"0." + b"0" * 300 + b"1e300")
    # mantissas and powers beyond an exact division: the weights of a
    # list-directed writer, 17 to 19 digits, the ends of the range
    beyond = ["9.999999999999999E-002", "-1.234567890123456E-008", "+9007199254740993",
              "1.2345678901234567E+025", "9999999999999999999e-3", "2.2250738585072011e-308",
              "-2.4703282292062327e-324", "1.7976931348623157e308", "-0.000000000000000E+000"]
    for i, t in enumerate(beyond):
        write("fuzz_free_convert", "beyond_exact_%d" % i, bytes([1 if i % 2 == 0 else 0]) + t.encode())


def writers():
    # byte 0: bit 0 run mode; byte 1: width - 1; byte 2: decimals;
    # bytes 3-10: value bits (the low 4 bytes also as int32 and float);
    # then items: byte k, k % 4 == 0: length byte n, text of n % 100 bytes;
    # 1: int32 bits, 2: float bits, 3: double bits
    def seed(name, width, decimals, bits, items=b"", run_mode=False):
        write("fuzz_writers", name,
              bytes([1 if run_mode else 0, width - 1, decimals]) + struct.pack("<Q", bits) + items)

    def dbl(x):
        return struct.unpack("<Q", struct.pack("<d", x))[0]

    def flt(x):
        return struct.unpack("<I", struct.pack("<f", x))[0]

    def text(t):
        assert len(t) < 100
        return bytes([0, len(t)]) + t.encode()

    ofile = "../data/qm_eig.d".ljust(80)
    seed("f9_half", 9, 6, dbl(0.0078125))
    seed("f10_single", 10, 6, flt(0.123456789))
    seed("e15_carry", 15, 7, dbl(9.99999995e99))
    seed("e15_small", 15, 7, dbl(-1e-120), run_mode=True)
    seed("f9_subnormal", 9, 6, (1 << 63) | 1, run_mode=True)
    seed("i7_big", 7, 0, 12345678)
    seed("single_tenth", 15, 7, flt(0.0999999568))
    seed("double_carry", 24, 15, dbl(999999999999999.5))
    seed("open_notice", 10, 5, dbl(1.0), text("open : ") + text(ofile[:80]))
    seed("counters", 10, 5, dbl(500.0),
         bytes([3]) + struct.pack("<d", 500.0) + bytes([3]) + struct.pack("<d", 500.0))
    seed("report", 10, 5, dbl(20.0),
         b"".join(bytes([3]) + struct.pack("<d", v) for v in (20.0, 20.0, 20.0, 90.0, 90.0, 90.0)))
    seed("atoms", 10, 5, dbl(64.0), text("total No. of atoms:") + bytes([1]) + struct.pack("<i", 64))
    seed("does_not_exist", 10, 5, 0, text(ofile[:80]) + text("does not exist."))
    seed("veloc", 10, 5, 0, bytes([2]) + struct.pack("<f", 2.5) + text("x" * 70) + bytes([2]) +
         struct.pack("<f", 0.0123))


def free_statement():
    # byte 0: bit 0 standard input, bit 1 open without the read-only request,
    # bit 2 run mode; byte 1: script length; script; file content.
    # statement byte s: kind s % 4 (0 free, 1 column, 2 record, 3 step back),
    # bit 2 end-of-file branch, s >> 3 items.
    def stmt(kind, items, eof):
        return bytes([kind | (4 if eof else 0) | (items << 3)])

    # kinds: i, f, d; D a double read in bulk with the doubles next to it;
    # u an integer whose value is dropped; I, F, U read in one call together
    # with the next item.
    item_byte = {"i": 0, "f": 1, "d": 2, "D": 131, "u": 66, "I": 129, "F": 130, "U": 192}

    def free(kinds, eof=True):
        return stmt(0, len(kinds), eof) + bytes(item_byte[k] for k in kinds)

    def column(fmt_index, items, eof=False, bulk=False):
        # bulk: F fields only, three times `items` read in one call
        return stmt(1, items, eof) + bytes([fmt_index | (128 if bulk else 0)])

    def seed(name, script, content, flags=0):
        write("fuzz_free_statement", name, bytes([flags, len(script)]) + script + content.encode("latin-1"))

    box = "i" + "dddddd"
    seed("box_repeat", free(box) * 3, "5 3*1.5 2.0 2*\n5 1.0 / 3.0\n5,,2.0,3.0,4.0,5.0,6.0\n")
    seed("box_lines", free(box) * 2, "7\n1.0 2.0 3.0\n4.0 5.0 6.0 99\n8 1 2 3 4 5 6\n")
    seed("box_cut_short", free(box) * 2, "5 1.0 2.0")
    seed("box_semicolon", free(box), "5;1.0;2.0\n")
    seed("comma_line_end", free("iddd"), "5,\n1.0,\n,2.0\n")
    seed("prompt", free("i", eof=False), "\n   \n  2000  junk\n", flags=1)
    seed("prompt_empty", free("i", eof=False), "", flags=1)
    seed("prompt_real", free("i", eof=False) * 3, "2.0e3\n2*2000\n-0\n", flags=1)
    seed("ion_frame", column(0, 1) + column(1, 4, True) + free("f", False) + column(4, 9) + column(1, 4, True),
         "# header\n    100      2      2      1\n   2.0\n"
         " 0.10000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n", flags=4)
    seed("crlf_ctrl_z", free("if") + stmt(2, 0, False) + free("if"),
         "1 2.5\r\n\x1a\r\n3 4.5\r\r\n")
    seed("step_back", stmt(2, 0, False) + stmt(3, 0, False) + free("iffffff"),
         "# a\n1 1 2 3 90 90 90\n", flags=2)
    seed("wrap_100i7", column(1, 31, True) + column(1, 31, True), " " * 700 + "     12\n" + "      3" * 100 + "\n")
    seed("orbital_table", free("iiii") + free("iii", False) + free("idd"), "2000 1 1 -1\n2 0 1\n1 0.5 0.5\n")
    seed("long_number", free("d"), "0." + "0" * 20000 + "1e20000\n")
    bulk_box = "i" + "DDDDDD"
    seed("bulk_box_repeat", free(bulk_box) * 4,
         "5 3*1.5 2.0 2*\n5 1.0 / 3.0\n5,,2.0,3.0,4.0,5.0,6.0\n7\n1.0 2.0 3.0\n4.0 5.0 6.0 99\n")
    seed("bulk_box_cut_short", free(bulk_box) * 2, "5 1.0 2.0")
    seed("state_pairs", free("Ud") * 3 + free("Udd") + free("UF"),
         "     1    -0.9986987138\n    12     0.5\n   123 2*0.25\n"
         "1234567890 1.5 2.5\n 7.9 ,\n -3 /\n 4 1.5")
    seed("unused_integers", free("udu") * 2 + free("Iu") + free("uuu", False),
         "+1 0.5 -2\n2147483648 1 2\n 3 , 4\n2*7 8\n")
    seed("bulk_state_records", free("iDDDDDDDD") * 2 + free("iDD", False),
         "1 0.978960 0.158195 1.036844, 0.469764\n 0.812271 0.877577 0.369519 1.048519\n"
         "2 1.0D0 1.0Q0 1+0 1.0e 1.5-3 inf nan(1) -0\n3 , ,\n")
    coords = (" 0.10000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n"
              "-0.30192 1.30741-1.50479-1.10704 0.50973 1.79084 0.30841-0.41328 1.90502\n"
              "  123456      12 1.0D1   -0.00000 NaN     1.0E-40  .5      5.     \n"
              " 0.75000 0.25000\n")
    seed("bulk_coordinates", column(4, 4, bulk=True), coords, flags=4)
    seed("bulk_wrap_eof", column(4, 5, eof=True, bulk=True), coords)
    seed("bulk_short_records", column(4, 3, bulk=True) + column(4, 1, bulk=True), " 1.00000\n\n\n 2.00000 3.0\n")
    seed("bulk_bad_field", column(4, 3, bulk=True), " 0.10000 0.2000x 0.30000\n")


def runs():
    ex = os.path.join(ROOT, "examples")

    def read(*p):
        with open(os.path.join(ex, *p), "rb") as f:
            return f.read()

    sep = b"\xff"
    sd = ("stepgrab", "dt=50_1086_1_10_vx=-0.005")
    ion, box, vel = (read(*sd, n) for n in ("qm_ion.d", "qm_box.d", "md_vel.d"))
    write("fuzz_stepgrab_run", "example", sep.join([b"100\n", ion, box, vel]))
    write("fuzz_stepgrab_run", "no_velocities", sep.join([b"150\n", ion, box]))
    write("fuzz_stepgrab_run", "beyond_last", sep.join([b"99999\n", ion, box, vel]))
    write("fuzz_stepgrab_run", "nstep_error", sep.join([b"200\n", ion, box.replace(b"\n    100", b"\n    101"), vel]))
    write("fuzz_stepgrab_run", "old_outputs", sep.join([b"50\n", ion, box, vel, b"old\n" * 50, b"old\n" * 50]))
    write("fuzz_stepgrab_run", "crlf", sep.join([b"50\r\n", ion.replace(b"\n", b"\r\n"), box.replace(b"\n", b"\r\n"), vel]))
    write("fuzz_stepgrab_run", "empty_stdin", sep.join([b"", ion, box, vel]))
    write("fuzz_stepgrab_run", "no_type", sep.join([b"1\n", b"# h\n      1      0\n 1.0\n\n", b"#\n#\n1 1 1 1 90 90 90\n"]))
    write("fuzz_stepgrab_run", "many_types", sep.join([b"1\n", b"# h\n      1    100" + b"      0" * 98 + b"\n      0      0\n 1.0\n\n",
                                                     b"#\n#\n1 1 1 1 90 90 90\n"]))
    write("fuzz_stepgrab_run", "ion_missing", b"100\n")

    ld = ("levdens", "data")
    eig, fer, pds, lion = (read(*ld, n) for n in ("qm_eig.d", "qm_fer.d", "qm_pds.d", "qm_ion.d"))
    write("fuzz_levdens_run", "example", sep.join([eig, fer, pds, lion]))
    write("fuzz_levdens_run", "old_dos", sep.join([eig, fer, pds, lion, b"old\n" * 100]))
    write("fuzz_levdens_run", "pds_header_only", sep.join([eig, fer, b"# only\n", lion]))
    write("fuzz_levdens_run", "pds_missing", sep.join([eig, fer]))
    write("fuzz_levdens_run", "orbital_layout", sep.join([
        b"#\n2000 1 1\n1 -0.1\n2001 1 1\n1 0.2\n",
        b"#\n2000 1 -0.01\n2001 1 -0.02\n",
        b"#\n2001 2 1 -1\n2 0 1\n3 1 0 1\n1 0.5 0.5 0.25 0.5 0.25\n",
        b"#\n   2000      2      1      1\n"]))
    write("fuzz_levdens_run", "l_layout_zero_weight", sep.join([
        b"#\n2000 1 2\n1 0.0\n2 -0.0125\n",
        b"#\n2000 1 0.0\n",
        b"#\n2000 2 2 1\n1 1.0 0.5 0.5 0\n2 0 0 0 0\n",
        b"#\n   2000      2      1      1\n"]))
    write("fuzz_levdens_run", "eig_cut", sep.join([b"#\n2000 1 3\n1 0.0\n", b"#\n2000 1 0.0\n",
                                                    b"#\n2000 1 1 0\n1 1.0\n", b"#\n   2000      1      1\n"]))


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    column_fields()
    free_convert()
    writers()
    free_statement()
    runs()


if __name__ == "__main__":
    main()
