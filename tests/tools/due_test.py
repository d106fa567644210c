"""corvanel-data due checked against the same rule computed here, apart:
demo fleets read with an independent dBase reader (Debian's
python3-dbfread), every item of every bus worked out from the tables, the
rows picked by the horizon, ordered and written as the tool should write
them; then the tool's CSV read back with Python's csv module and compared
cell by cell. Also: the tab-separated form, the usage errors.

Run with the system's Python: /usr/bin/python3 due_test.py --tool PATH
"""
import argparse
import csv
import datetime
import io
import math
import os
import subprocess
import sys
import tempfile
import unittest

import dbfread

TOOL = None
TITLES = ["Plaque", "N° d'identification", "Modèle", "Échéance", "Km actuels",
          "Prévue à (km)", "Date prévue", "Reste (km)", "Reste (jours)"]


def run(*args):
    # As a user whose locale is C: the tool writes numbers and dates the
    # way a French-speaking (Belgian) user reads them.
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    env.pop("LANGUAGE", None)
    p = subprocess.run([TOOL, *args], capture_output=True, env=env, timeout=600)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def table(data, name):
    return list(dbfread.DBF(os.path.join(data, "data", name), encoding="cp1252", load=False))


def number(v):
    """The general number format of fr_BE for the whole numbers the demo holds."""
    if v == int(v):
        return str(int(v))
    return repr(v).replace(".", ",")


def day(d):
    return "%d/%02d/%d" % (d.day, d.month, d.year) if d else ""


def expected_rows(data, today, horizon_days, horizon_km):
    """The rows the due command should write, worked out from the files."""
    models = {}
    for r in table(data, "t_type_bus.DBF"):
        if r["TYBU_ID"] is not None:
            models.setdefault(round(r["TYBU_ID"]), r["TYBU_MOD"])
    intervals, labels = {}, {}
    for r in table(data, "t_type_operation.DBF"):
        if r["TYOP_ID"] is not None:
            t = round(r["TYOP_ID"])
            labels.setdefault(t, r["TYOP_LIB"])
            intervals.setdefault(t, r["TYOP_KIL"] or 0)
    linked = {}
    for r in table(data, "t_bus_operation.dbf"):
        if r["BOP_TYBUID"] is not None and r["BOP_TYOPID"] is not None:
            linked.setdefault(round(r["BOP_TYBUID"]), set()).add(round(r["BOP_TYOPID"]))

    # Visits: the highest kilometres per bus, and per bus and type the
    # highest kilometres of a visit that included the type.
    visit_of, highest = {}, {}
    for r in table(data, "t_entretien.DBF"):
        if r["ENT_BUS_ID"] is None:
            continue
        bus = round(r["ENT_BUS_ID"])
        km = r["ENT_KMREEL"]
        if r["ENT_ID"] is not None:
            visit_of.setdefault(round(r["ENT_ID"]), (bus, km if km is not None else 0))
        if km is not None:
            highest[bus] = max(highest.get(bus, km), km)
    last_done = {}
    for r in table(data, "t_operation.dbf"):
        if r["OP_ENT_ID"] is None or r["OP_TYOP_ID"] is None:
            continue
        v = visit_of.get(round(r["OP_ENT_ID"]))
        if v is None:
            continue
        key = (v[0], round(r["OP_TYOP_ID"]))
        last_done[key] = max(last_done.get(key, v[1]), v[1])

    # Readings: each bus's latest with kilometres, and the oldest with
    # kilometres within the 30 days before it.
    readings = {}
    for r in table(data, "t_km.DBF"):
        if r["KM_BUS_ID"] is not None and r["KM_DATE"] and r["KM_KM"] is not None:
            readings.setdefault(round(r["KM_BUS_ID"]), []).append((r["KM_DATE"], r["KM_KM"]))
    pace = {}
    for bus, rs in readings.items():
        d1, k1 = max(rs, key=lambda x: x[0])
        within = [x for x in rs if x[0] >= d1 - datetime.timedelta(days=30)]
        d0, k0 = min(within, key=lambda x: x[0])
        span = (d1 - d0).days
        pace[bus] = (d1, k1, (k1 - k0) / span if span > 0 and k1 > k0 else None)

    inspections = {}
    for r in table(data, "t_controle.DBF"):
        if r["CONT_BUSID"] is None:
            continue
        bus = round(r["CONT_BUSID"])
        mine = (r["CONT_DTRE"] is not None, r["CONT_DTRE"] or datetime.date.min,
                round(r["CONT_ID"] or 0), r["CONT_DTLI"])
        if bus not in inspections or mine[:3] > inspections[bus][:3]:
            inspections[bus] = mine

    buses = sorted(table(data, "t_bus.DBF"), key=lambda r: r["BUS_ID"])
    items = []
    for index, b in enumerate(buses):
        bus = round(b["BUS_ID"])
        model = round(b["BUS_TYBUID"]) if b["BUS_TYBUID"] is not None else None
        current = pace[bus][1] if bus in pace else highest.get(bus, 0)
        head = [b["BUS_NUMPL"], b["BUS_NUMID"], models.get(model, ""), None, number(current)]
        if bus in inspections and inspections[bus][3]:
            limit = inspections[bus][3]
            left = (limit - today).days
            items.append(dict(bus=index, inspection=True, type=0, past=limit < today,
                              never=False, days=left, km=None,
                              cells=head[:3] + ["Contrôle technique"] + head[4:]
                              + ["", day(limit), "", str(left)]))
        for t in sorted(linked.get(model, ())):
            if intervals.get(t, 0) <= 0:
                continue
            done = last_done.get((bus, t))
            due = (done if done is not None else 0) + intervals[t]
            left = due - current
            past, never = left < 0, done is None
            when = None
            if bus in pace and pace[bus][2] and not (never and past):
                d1, k1, per_day = pace[bus]
                n = math.ceil((due - k1) / per_day)
                if abs(n) <= 100 * 366:
                    when = d1 + datetime.timedelta(days=n)
            days = (when - today).days if when else None
            if never and past:
                tail = ["", "", "jamais faite", ""]
            else:
                tail = [number(due), day(when), number(left),
                        str(days) if days is not None else ""]
            items.append(dict(bus=index, inspection=False, type=t, past=past, never=never,
                              days=days, km=left,
                              cells=head[:3] + [labels[t]] + head[4:] + tail))

    def urgency(i):
        rank = 2 if i["past"] and i["never"] else (0 if i["days"] is not None else 1)
        measure = i["days"] if i["days"] is not None else (
            0 if i["never"] and i["past"] else i["km"])
        return (not i["past"], rank, measure, i["bus"], not i["inspection"], i["type"])

    items.sort(key=urgency)
    return [i["cells"] for i in items
            if i["past"] or (i["km"] is not None and i["km"] <= horizon_km)
            or (i["days"] is not None and i["days"] <= horizon_days)]


class DueCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.sets = []
        for buses, years, seed in ((40, 2, 1), (25, 3, 7)):
            d = os.path.join(cls.tmp.name, "%dx%d" % (buses, years))
            code, _, err = run("demo", d, "--buses", str(buses), "--years", str(years),
                               "--seed", str(seed))
            assert code == 0, err
            cls.sets.append(d)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def due(self, d, *options):
        """The tool's rows and the ones worked out here for the same day."""
        for _ in range(2):  # again if midnight passed meanwhile
            today = datetime.date.today()
            code, out, err = run("due", d, *options)
            self.assertEqual(code, 0, err)
            self.assertEqual(err, "")
            if today == datetime.date.today():
                return out, today
        self.fail("the day changed twice")

    def test_csv_rows_are_the_rule_computed_apart(self):
        horizons = [(None, None), (0, 0), (365, 20000), (7, 500)]
        for d in self.sets:
            sizes = []
            for days, km in horizons:
                options = ["--csv"]
                if days is not None:
                    options += ["--days", str(days), "--km", str(km)]
                with self.subTest(fleet=os.path.basename(d), days=days, km=km):
                    out, today = self.due(d, *options)
                    got = list(csv.reader(io.StringIO(out, newline="")))
                    self.assertEqual(got[0], TITLES)
                    want = expected_rows(d, today, 30 if days is None else days,
                                         2000 if km is None else km)
                    self.assertEqual(len(got) - 1, len(want))
                    for n, (mine, theirs) in enumerate(zip(got[1:], want)):
                        self.assertEqual(mine, theirs, "row %d" % (n + 1))
                    self.assertTrue(out.endswith("\r\n"))
                    sizes.append(len(want))
            # The fleets exercise what the rule says: past items, never-done
            # types, estimated dates, inspections, and rows within a horizon.
            _, today = self.due(d, "--csv")
            everything = expected_rows(d, today, 10 ** 6, 10 ** 9)
            self.assertTrue(any(r[7] == "jamais faite" for r in everything))
            self.assertTrue(any(r[3] == "Contrôle technique" for r in everything))
            self.assertTrue(any(r[6] and r[5] for r in everything))
            self.assertTrue(any(r[7].startswith("-") for r in everything))
            self.assertLess(sizes[1], sizes[0])
            self.assertLess(sizes[0], sizes[2])

    def test_tab_separated_lines_hold_the_same_rows(self):
        d = self.sets[0]
        out, today = self.due(d, "--days", "60")
        lines = out.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual([l.split("\t") for l in lines[:-1]], expected_rows(d, today, 60, 2000))

    def test_wrong_command_lines_and_missing_data_are_refused(self):
        d = self.sets[0]
        cases = [
            (["due"], 2),
            (["due", d, "--days"], 2),
            (["due", d, "--days", "-1"], 2),
            (["due", d, "--days", "x"], 2),
            (["due", d, "--days=3", "--days", "4"], 2),
            (["due", d, "--km", "2 000"], 2),
            (["due", d, "--km", "1,5"], 2),
            (["due", d, "--bogus"], 2),
            (["due", d, d], 2),
            (["due", os.path.join(d, "nowhere")], 1),
        ]
        for args, expected in cases:
            with self.subTest(args=args[1:]):
                code, out, err = run(*args)
                self.assertEqual(code, expected)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith("corvanel-data : "), err)
        code, out, _ = run("due", d, "--days=0", "--km=0")
        self.assertEqual(code, 0)
        self.assertNotEqual(out, "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args, rest = parser.parse_known_args()
    TOOL = args.tool
    unittest.main(argv=[sys.argv[0], *rest], verbosity=1)
