#!/usr/bin/python3
"""Writes a dBase III table with a memo field using python3-dbf.

Usage: write_db3_table.py ROWS.json TABLE.dbf

ROWS.json holds a list of rows, each an object with the keys NAME (text),
NOTE (text), N (number or null), D ("YYYY-MM-DD" or null), L (true, false
or null) and DELETED (true to mark the row deleted). The table has the
fields 'NAME C(20); NOTE M; N N(8,2); D D; L L', text in Windows-1252.
"""
import datetime
import json
import sys

import dbf


def main():
    rows_path, table_path = sys.argv[1], sys.argv[2]
    with open(rows_path, encoding="utf-8") as f:
        rows = json.load(f)
    table = dbf.Table(table_path, "NAME C(20); NOTE M; N N(8,2); D D; L L",
                      dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for row in rows:
        day = row["D"]
        if day is not None:
            day = datetime.date.fromisoformat(day)
        table.append((row["NAME"], row["NOTE"], row["N"], day, row["L"]))
        if row["DELETED"]:
            dbf.delete(table[-1])
    table.close()


if __name__ == "__main__":
    main()
