"""corvanel-data from the command line, and what an independent dBase
reader (Debian's python3-dbfread) finds in the files it writes.

Run with the system's Python: /usr/bin/python3 corvanel_data_test.py
--tool PATH/corvanel-data --dump PATH/corvanel_dump_tables
"""
import argparse
import fcntl
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import dbfread

TOOL = None
DUMP = None


def run(*args):
    p = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def dump(data_dir):
    p = subprocess.run([DUMP, data_dir], capture_output=True, text=True, timeout=300,
                       check=True)
    return json.loads(p.stdout)["tables"]


def snapshot(directory):
    """Every path below directory with the bytes of its files."""
    out = {}
    for root, dirs, files in os.walk(directory):
        for d in dirs:
            out[os.path.relpath(os.path.join(root, d), directory)] = None
        for f in files:
            path = os.path.join(root, f)
            if os.path.islink(path):
                out[os.path.relpath(path, directory)] = "-> " + os.readlink(path)
                continue
            with open(path, "rb") as fh:
                out[os.path.relpath(path, directory)] = fh.read()
    return out


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_usage_errors_exit_2_and_write_nothing(self):
        d = os.path.join(self.dir, "set")
        cases = [
            [],
            ["bogus"],
            ["create"],
            ["create", d, "extra"],
            ["create", "--force"],
            ["demo", d],
            ["demo", d, "--buses", "3"],
            ["demo", d, "--years", "1"],
            ["demo", "--buses", "3", "--years", "1"],
            ["demo", d, "--buses", "x", "--years", "1"],
            ["demo", d, "--buses", "3x", "--years", "1"],
            ["demo", d, "--buses", "3", "--years", "0"],
            ["demo", d, "--buses", "-1", "--years", "1"],
            ["demo", d, "--buses", "200000", "--years", "1"],
            ["demo", d, "--buses", "3", "--years", "1", "--seed", "-5"],
            ["demo", d, "--buses", "3", "--years", "1", "--colour", "red"],
            ["demo", d, d + "2", "--buses", "3", "--years", "1"],
            ["demo", d, "--buses"],
            ["demo", d, "--buses", "3", "--buses", "4", "--years", "1"],
            ["check-km"],
            ["check-km", d, "--since"],
            ["check-km", d, "--since", "yesterday"],
            ["check-km", d, "--csv", "--tsv"],
        ]
        for args in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 2, err)
                self.assertIn("Usage", err)
                self.assertTrue(err.startswith("corvanel-data : "), err)
                self.assertEqual(os.listdir(self.dir), [])

    def test_help(self):
        rc, out, err = run("--help")
        self.assertEqual(rc, 0)
        self.assertIn("corvanel-data demo DOSSIER --buses N --years A", out)

    def test_refuses_a_directory_that_holds_data(self):
        commands = [["create"], ["demo", "--buses", "2", "--years", "1"]]
        makers = {
            "directory": lambda p: (os.mkdir(p), open(os.path.join(p, "t_bus.DBF"), "w").write("mine")),
            "file": lambda p: open(p, "w").write("mine"),
            "dangling link": lambda p: os.symlink(os.path.join(self.dir, "nowhere"), p),
        }
        for kind, make in makers.items():
            for command in commands:
                with self.subTest(kind=kind, command=command[0]):
                    base = tempfile.mkdtemp(dir=self.dir)
                    make(os.path.join(base, "data"))
                    before = snapshot(base)
                    rc, out, err = run(command[0], base, *command[1:])
                    self.assertEqual(rc, 3, err)
                    self.assertIn("contient déjà « data »", err)
                    self.assertEqual(snapshot(base), before)  # no scratch left either

    def test_a_file_in_place_of_the_directory_fails_cleanly(self):
        path = os.path.join(self.dir, "plain")
        with open(path, "w") as fh:
            fh.write("x")
        for args in (["create", path], ["demo", path, "--buses", "1", "--years", "1"]):
            with self.subTest(args=args[0]):
                rc, out, err = run(*args)
                self.assertEqual(rc, 1, err)
                self.assertIn("n'est pas un dossier", err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["plain"])

    def test_creates_missing_directories_and_leaves_only_data(self):
        for args in (["create"], ["demo", "--buses", "2", "--years", "1", "--seed=9"]):
            with self.subTest(args=args[0]):
                target = os.path.join(self.dir, args[0], "a", "b")
                rc, out, err = run(args[0], target, *args[1:])
                self.assertEqual(rc, 0, err)
                self.assertEqual(err, "")
                self.assertEqual(os.listdir(target), ["data"])
                self.assertIn("t_bus.DBF", os.listdir(os.path.join(target, "data")))

    def test_demo_is_the_same_for_the_same_seed(self):
        def make(name, *seed):
            target = os.path.join(self.dir, name)
            rc, out, err = run("demo", target, "--buses", "3", "--years", "1", *seed)
            self.assertEqual(rc, 0, err)
            return snapshot(os.path.join(target, "data"))

        a, b, c = make("a", "--seed", "5"), make("b", "--seed=5"), make("c", "--seed", "6")
        self.assertEqual(a.keys(), b.keys())
        for name in a:
            if name.upper().endswith(".DBT"):
                self.assertEqual(a[name], b[name], name)
            elif name.upper().endswith(".DBF"):  # past the date of last update
                self.assertEqual(a[name][4:], b[name][4:], name)
        self.assertNotEqual(a["t_km.DBF"][4:], c["t_km.DBF"][4:])


def dbf_fields(table):
    return [{"name": f.name, "type": f.type, "length": f.length, "decimals": f.decimal_count}
            for f in table.fields]


def same_value(ftype, ours, theirs):
    if ftype == "C":
        return (ours if ours is not None else "") == theirs
    if ours is None or theirs is None:
        return ours is None and theirs is None
    if ftype in "NF":
        return float(theirs) == ours
    if ftype == "D":
        return theirs.isoformat() == ours
    return ours == theirs  # L, M


class Interop(unittest.TestCase):
    """Every table that create and demo write reads back in dbfread with the
    catalogue's fields and the values our own layer reads."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.sets = {}
        for name, args in (("create", ["create"]),
                           ("demo", ["demo", "--buses", "8", "--years", "2", "--seed", "11"])):
            target = os.path.join(cls.tmp.name, name)
            rc, out, err = run(args[0], target, *args[1:])
            if rc != 0:
                raise RuntimeError(err)
            data = os.path.join(target, "data")
            cls.sets[name] = (data, dump(data))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def open(self, data, table):
        return dbfread.DBF(os.path.join(data, table["file"]), encoding="cp1252",
                           char_decode_errors="strict", load=False)

    def test_file_names_and_fields_are_the_catalogue_ones(self):
        for name, (data, tables) in self.sets.items():
            files = set(os.listdir(data))
            self.assertEqual(len(tables), 16)
            for t in tables:
                with self.subTest(set=name, table=t["file"]):
                    self.assertIn(t["file"], files)  # exact case
                    if t["memoFile"]:
                        self.assertIn(t["memoFile"], files)
                    theirs = self.open(data, t)
                    self.assertEqual(dbf_fields(theirs), t["schema"])
                    self.assertEqual(t["fields"], t["schema"])
                    self.assertEqual(theirs.header.dbversion, 0x8B if t["memoFile"] else 0x03)
                    if name == "create":
                        self.assertEqual(len(theirs), 0)
                        self.assertEqual(list(theirs), [])

    def test_every_value_reads_the_same(self):
        data, tables = self.sets["demo"]
        for t in tables:
            with self.subTest(table=t["file"]):
                theirs = list(self.open(data, t))
                ours = t["records"]
                self.assertEqual(len(theirs), len(ours))
                self.assertEqual(t["deleted"], 0)
                for i, (mine, record) in enumerate(zip(ours, theirs)):
                    values = list(record.values())
                    for field, a, b in zip(t["fields"], mine, values):
                        if not same_value(field["type"], a, b):
                            self.fail("%s record %d field %s: ours %r, dbfread %r"
                                      % (t["file"], i + 1, field["name"], a, b))

    def test_the_demo_exercises_memos_and_accents(self):
        """The comparison above means something only if the demo holds
        multi-block memos, empty ones, and text beyond ASCII and Latin-1."""
        data, tables = self.sets["demo"]
        memos, texts = [], []
        for t in tables:
            for record in t["records"]:
                for field, v in zip(t["fields"], record):
                    if field["type"] == "M":
                        memos.append(v)
                    elif field["type"] == "C" and v:
                        texts.append(v)
        present = [m for m in memos if m is not None]
        self.assertTrue(any(m is None for m in memos))
        self.assertTrue(any(len(m.encode("cp1252")) > 512 for m in present))
        self.assertTrue(any(len(m.encode("cp1252")) > 1024 for m in present))
        self.assertTrue(any("\r\n" in m for m in present))
        self.assertTrue(any(any(ord(c) > 0x7F for c in m) for m in present))
        # € and Œ: bytes 0x80-0x9F, where Windows-1252 and Latin-1 differ
        self.assertTrue(any(any(0x80 <= c <= 0x9F for c in m.encode("cp1252")) for m in present))
        self.assertTrue(any(any(ord(c) > 0x7F for c in s) for s in texts))


class Backup(unittest.TestCase):
    """backup and restore as a user runs them: the default name, the archive
    any unzip program reads, the exit codes, and nothing made on a refusal."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.fleet = os.path.join(cls.tmp.name, "flotte")
        code, _, err = run("demo", cls.fleet, "--buses", "4", "--years", "1")
        assert code == 0, err

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = self.work.name

    def tearDown(self):
        self.work.cleanup()

    def data_files(self, fleet):
        files = snapshot(os.path.join(fleet, "data"))
        files.pop("corvanel.lock", None)
        return files

    def test_default_name_any_unzip_reads_and_restore_byte_for_byte(self):
        p = subprocess.run([TOOL, "backup", self.fleet], capture_output=True, text=True,
                           cwd=self.dir, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        names = os.listdir(self.dir)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^corvanel-\d{4}-\d{2}-\d{2}-\d{4}\.zip$")
        archive = os.path.join(self.dir, names[0])
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            manifest = z.read("corvanel-sauvegarde.txt").decode("utf-8").splitlines()
            listed = {l.split()[1]: l.split()[2:] for l in manifest if l.startswith("fichier ")}
            original = self.data_files(self.fleet)
            self.assertEqual(sorted("data/" + n for n in listed),
                             sorted(n for n in z.namelist() if n.startswith("data/")))
            self.assertEqual(set(listed), set(original))
            for name, (size, sha, *records) in listed.items():
                self.assertEqual(int(size), len(original[name]))
                self.assertEqual(sha, hashlib.sha256(original[name]).hexdigest())
                self.assertEqual(z.read("data/" + name), original[name])
                self.assertEqual(bool(records), name.lower().endswith(".dbf"))

        code, out, err = run("restore", archive, os.path.join(self.dir, "rendu"))
        self.assertEqual(code, 0, err)
        self.assertIn("Toutes les tables sont correctes", out)
        self.assertEqual(self.data_files(os.path.join(self.dir, "rendu")), original)
        self.assertEqual(os.listdir(os.path.join(self.dir, "rendu")), ["data"])

        # Over a fleet: exit 3, nothing touched.
        before = snapshot(self.dir)
        code, _, err = run("restore", archive, self.fleet)
        self.assertEqual(code, 3, err)
        code, _, err = run("restore", archive, os.path.join(self.dir, "rendu"))
        self.assertEqual(code, 3, err)
        self.assertEqual(snapshot(self.dir), before)
        # An archive of that name already there: refused, kept.
        code, _, err = run("backup", self.fleet, "--to", archive)
        self.assertEqual(code, 1)
        self.assertIn("existe déjà", err)
        self.assertEqual(snapshot(self.dir), before)

    def test_damaged_or_foreign_archive_exits_1_and_makes_nothing(self):
        archive = os.path.join(self.dir, "copie.zip")
        code, _, err = run("backup", self.fleet, "--to", archive)
        self.assertEqual(code, 0, err)
        with open(archive, "rb") as f:
            sound = f.read()
        foreign = os.path.join(self.dir, "autre.zip")
        with zipfile.ZipFile(foreign, "w") as z:
            z.writestr("data/T_BUS.DBF", b"x" * 100)
        flipped = bytearray(sound)
        flipped[len(flipped) // 3] ^= 0xFF
        for what, content in [("flipped", bytes(flipped)), ("truncated", sound[:-200]),
                              ("foreign", None), ("text", b"bonjour\n")]:
            with self.subTest(what):
                path = foreign
                if content is not None:
                    path = os.path.join(self.dir, what + ".zip")
                    with open(path, "wb") as f:
                        f.write(content)
                target = os.path.join(self.dir, "rendu-" + what)
                code, out, err = run("restore", path, target)
                self.assertEqual(code, 1, out + err)
                self.assertIn("rien n'a été restauré", err)
                self.assertTrue(not os.path.exists(target) or os.listdir(target) == [],
                                os.listdir(target) if os.path.exists(target) else None)
        code, _, err = run("restore", os.path.join(self.dir, "absente.zip"),
                           os.path.join(self.dir, "rendu"))
        self.assertEqual(code, 1, err)

    def test_refused_while_another_process_writes_the_folder(self):
        lock = os.path.join(self.fleet, "data", "corvanel.lock")
        fd = os.open(lock, os.O_RDWR | os.O_CREAT)
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            code, _, err = run("backup", self.fleet, "--to", os.path.join(self.dir, "c.zip"))
        finally:
            os.close(fd)
        self.assertEqual(code, 1)
        self.assertIn("déjà utilisées", err)
        self.assertEqual(os.listdir(self.dir), [])

    def test_usage_errors_exit_2(self):
        for args in (["backup"], ["backup", self.fleet, "--to"], ["backup", self.fleet, "x"],
                     ["restore", "a.zip"], ["restore", "a.zip", "b", "c"],
                     ["restore", "--bogus", "a.zip", "b"]):
            with self.subTest(args):
                code, _, err = run(*args)
                self.assertEqual(code, 2, err)
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dump", required=True)
    args, rest = parser.parse_known_args()
    TOOL, DUMP = args.tool, args.dump
    unittest.main(argv=[sys.argv[0], *rest], verbosity=1)
