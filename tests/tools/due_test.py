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
          "Prévue à (km)", "Date prévue", "Reste (km)", "Reste (jours)", "Selon",
          "Dernière fois"]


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


def add_months(d, months):
    """The day `months` months after d; the month's last day when d's day is
    not in it (31 January + 1 month: 28 or 29 February)."""
    y, m = divmod(d.month - 1 + months, 12)
    year, month = d.year + y, m + 1
    last = (datetime.date(year + month // 12, month % 12 + 1, 1) - datetime.timedelta(days=1)).day
    return datetime.date(year, month, min(d.day, last))


def plan(data):
    """Each (type, model) with its own months or kilometres, from t_delai
    when the folder has one: {(type, model or None): (km or None, months or None)}."""
    path = os.path.join(data, "data", "t_delai.DBF")
    out = {}
    if not os.path.exists(path):
        return out
    for r in table(data, "t_delai.DBF"):
        if r["DEL_TYOPID"] is None:
            continue
        model = round(r["DEL_TYBUID"]) if r["DEL_TYBUID"] is not None else None
        out.setdefault((round(r["DEL_TYOPID"]), model), (r["DEL_KIL"], r["DEL_MOIS"]))
    return out


def intervals_for(t, model, kil, own):
    """The type's kilometres and months for that model: the model's own row,
    else the row for every model; its kilometres (empty: TYOP_KIL) and its
    months (empty: none); without a row, TYOP_KIL and no months."""
    km, months = kil.get(t) or 0, None
    row = own.get((t, model), own.get((t, None)))
    if row is not None:
        if row[0] is not None:
            km = row[0]
        months = row[1]
    return max(km, 0), max(int(round(months or 0)), 0)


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

    own = plan(data)

    # Visits: the highest kilometres per bus, and per bus and type the
    # highest kilometres of a visit that included the type and the latest
    # day of such a visit.
    visit_of, highest = {}, {}
    for r in table(data, "t_entretien.DBF"):
        if r["ENT_BUS_ID"] is None:
            continue
        bus = round(r["ENT_BUS_ID"])
        km = r["ENT_KMREEL"]
        if r["ENT_ID"] is not None:
            visit_of.setdefault(round(r["ENT_ID"]),
                                (bus, km if km is not None else 0, r["ENT_DATE"]))
        if km is not None:
            highest[bus] = max(highest.get(bus, km), km)
    last_done, last_day = {}, {}
    for r in table(data, "t_operation.dbf"):
        if r["OP_ENT_ID"] is None or r["OP_TYOP_ID"] is None:
            continue
        v = visit_of.get(round(r["OP_ENT_ID"]))
        if v is None:
            continue
        key = (v[0], round(r["OP_TYOP_ID"]))
        last_done[key] = max(last_done.get(key, v[1]), v[1])
        if v[2]:
            last_day[key] = max(last_day.get(key, v[2]), v[2])

    # Readings: each bus's latest with kilometres, and the oldest with
    # kilometres within the 30 days before it.
    readings = {}
    for r in table(data, "t_km.DBF"):
        if r["KM_BUS_ID"] is not None and r["KM_DATE"] and r["KM_KM"] is not None:
            readings.setdefault(round(r["KM_BUS_ID"]), []).append((r["KM_DATE"], r["KM_KM"]))
    first = {bus: min(rs, key=lambda x: (x[0], x[1])) for bus, rs in readings.items()}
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
            done = inspections[bus][1] if inspections[bus][0] else None
            items.append(dict(bus=index, inspection=True, type=0, past=limit < today,
                              days=left, due_days=left, km=None,
                              cells=head[:3] + ["Contrôle technique"] + head[4:]
                              + ["", day(limit), "", str(left), "date", day(done)]))
        for t in sorted(linked.get(model, ())):
            every_km, months = intervals_for(t, model, intervals, own)
            done = last_done.get((bus, t))
            never = done is None
            if never:
                start_day, start_km = first.get(bus, (b["BUS_DTMES"], 0))
            else:
                start_day, start_km = last_day.get((bus, t)), done
            by_km, by_date = every_km > 0, months > 0 and start_day is not None
            if not by_km and not by_date:
                continue
            due = left = km_day = due_date = due_days = None
            if by_km:
                due = start_km + every_km
                left = due - current
                if bus in pace and pace[bus][2]:
                    d1, k1, per_day = pace[bus]
                    n = math.ceil((due - k1) / per_day)
                    if abs(n) <= 100 * 366:
                        km_day = d1 + datetime.timedelta(days=n)
            if by_date:
                due_date = add_months(start_day, months)
                due_days = (due_date - today).days
            km_past = by_km and left < 0
            date_past = by_date and due_date < today
            if not by_km or not by_date:
                by_the_date = by_date
            elif km_past != date_past:
                by_the_date = date_past
            elif km_day:
                by_the_date = due_date < km_day
            else:
                by_the_date = True
            when = due_date if by_the_date else km_day
            days = (when - today).days if when else None
            tail = [number(due) if by_km else "", day(when),
                    number(left) if by_km else "", str(days) if days is not None else "",
                    "date" if by_the_date else "km",
                    "jamais faite" if never else day(start_day)]
            items.append(dict(bus=index, inspection=False, type=t, past=km_past or date_past,
                              days=days, due_days=due_days, km=left,
                              cells=head[:3] + [labels[t]] + head[4:] + tail))

    def urgency(i):
        rank = 0 if i["days"] is not None else 1
        measure = i["days"] if i["days"] is not None else i["km"]
        return (not i["past"], rank, measure, i["bus"], not i["inspection"], i["type"])

    items.sort(key=urgency)
    return [i["cells"] for i in items
            if i["past"] or (i["km"] is not None and i["km"] <= horizon_km)
            or (i["days"] is not None and i["days"] <= horizon_days)
            or (i["due_days"] is not None and i["due_days"] <= horizon_days)]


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
            self.assertTrue(any(r[10] == "jamais faite" for r in everything))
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
