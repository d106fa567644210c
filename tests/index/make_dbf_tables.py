"""Writes tables with the python3-dbf library, as another program would:
dBase III files without production indexes.

usage: make_dbf_tables.py OUTDIR LAYOUTFILE

Each line of LAYOUTFILE is "FILE;ROWS;FIELD;FIELD..." where a field is
given in python3-dbf's form ("KM_KM N(19,4)", "KM_DATE D", "BUS_NUMPL
C(10)", "HEA_LIV L", "HEA_REM M"). Values are pseudo-random but fixed.
"""
import datetime
import os
import random
import sys

import dbf

WORDS = ["Liège", "Namur", "Besançon", "Mons", "Arlon", "Charleroi", "Wavre",
         "Ciney", "Dinant", "Huy", "Spa", "Bouillon", "Ath", "Tournai"]


def value(rng, field, row):
    name, kind = field.split()
    if kind == "D":
        if rng.random() < 0.1:
            return None
        return datetime.date(2015, 1, 1) + datetime.timedelta(days=rng.randrange(4000))
    if kind == "L":
        return rng.choice([True, False, None])
    if kind == "M":
        return rng.choice(["", "Vidange effectuée à " + rng.choice(WORDS), "x" * rng.randrange(600)])
    width = int(kind[2:-1].split(",")[0])
    if kind.startswith("C"):
        return rng.choice(WORDS)[:width]
    decimals = int(kind[2:-1].split(",")[1]) if "," in kind else 0
    if rng.random() < 0.05:
        return None
    if name.endswith("_ID") and row is not None:
        return row + 1
    top = min(10 ** (width - decimals - 2), 10 ** 6)
    v = rng.randrange(-top // 10, top)
    if decimals:
        return v + rng.randrange(100) / 100.0
    return v


def main():
    outdir, specfile = sys.argv[1], sys.argv[2]
    rng = random.Random(1216)
    with open(specfile, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            parts = line.split(";")
            name, rows, fields = parts[0], int(parts[1]), parts[2:]
            table = dbf.Table(os.path.join(outdir, name), "; ".join(fields),
                              dbf_type="db3", codepage="cp1252")
            table.open(dbf.READ_WRITE)
            for r in range(rows):
                table.append(tuple(value(rng, f, r) for f in fields))
            table.close()


if __name__ == "__main__":
    main()
