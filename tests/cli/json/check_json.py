#!/usr/bin/env python3
"""kestrel-cli --json, read by Python's own JSON parser.

Every command runs twice on the deterministic demo bus, once with its text output and once
with --json; the document must parse (strictly: no NaN), carry the same exit code, the same
standard error, an "error" exactly when the run failed (its text the one shown on standard
error, its name a documented one), and the same facts as the text lines. Failures of every
kind are cases too. Every command of `kestrel-cli --help` must have a case and a section with
an example in docs/cli-json.md, and every example there must be what the program prints
(parsed and compared; times, dates and paths only by their type).

    check_json.py KESTREL_CLI [--update-docs]

The runs take their locale from KESTREL_JSON_LOCALE (C when unset): the texts then show that
locale's decimal separator, the documents never do.

--update-docs writes the program's documents into the examples of docs/cli-json.md.
"""

import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
DOCS = REPO / "docs" / "cli-json.md"
CLI = None  # set from the command line
SIMULATED = ["--simulate", "--option", "Deterministic=1", "--lang", "en"]
LOCALE = os.environ.get("KESTREL_JSON_LOCALE", "C")
DECIMAL = "," if LOCALE.startswith("de") else "."

ERROR_NAMES = {"usage", "sdo_abort", "timeout", "driver", "no_node", "unsupported", "identification_incomplete",
               "no_memory_area", "file", "input", "incomplete", "failed", "internal", "interrupted"}
# Values that depend on the clock or the machine: compared with the documentation by type only.
VOLATILE = {"time", "started", "file", "out", "eds", "backup_file", "record", "next_calibration", "date", "dates",
            "date_text"}


def strict_json(text):
    def refuse(constant):
        raise ValueError(f"not JSON: {constant}")
    return json.loads(text, parse_constant=refuse)


def streamed(text):
    """The output of a long command, JSON Lines: its elements, then the document on the last line."""
    lines = [strict_json(line) for line in text.splitlines()]
    if not lines or "exit_code" not in lines[-1] or any("exit_code" in line for line in lines[:-1]):
        raise ValueError("no JSON Lines closed by the document")
    return lines[:-1], lines[-1]


def document_of(text):
    """One document, or the closing document of JSON Lines with its elements under "_streamed"."""
    try:
        return strict_json(text)
    except ValueError:
        elements, document = streamed(text)
        return dict(document, _streamed=elements)


class Run:
    def __init__(self, args, stdin, cwd, data):
        environment = dict(os.environ, XDG_DATA_HOME=str(data), LC_ALL=LOCALE, TZ="UTC")
        environment.pop("QT_QPA_PLATFORM", None)
        p = subprocess.run([CLI] + args, input=stdin.encode(), cwd=cwd, env=environment,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.code = p.returncode
        self.out = p.stdout.decode("utf-8")
        self.err = p.stderr.decode("utf-8")
        self.lines = self.out.splitlines()


class Workspace:
    """A folder to run in (the demo firmware reachable as sim/) with a fresh data folder per run."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="kestrel-json-"))
        (self.root / "sim").symlink_to(REPO / "sim")
        self.runs = 0

    def run(self, args, stdin="", data=None):
        """`data` names a data folder that runs share (backups made by one, read by the next)."""
        self.runs += 1
        folder = self.root / (data or f"data{self.runs}")
        folder.mkdir(exist_ok=True)
        return Run(args, stdin, self.root, folder)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def number(text):
    """A number as the text shows it: the locale's decimal separator, no other."""
    assert "." not in text or DECIMAL == ".", text
    return float(text.replace(DECIMAL, "."))


def decimals(text):
    return len(text.split(DECIMAL)[1])


def close(a, b):
    return a is not None and b is not None and math.isclose(float(a), float(b), rel_tol=1e-12, abs_tol=0)


# --- the facts of each command's text lines, compared with its document -----------------------

def check_identify(t, d, case):
    kind_line = t.lines[0]
    assert d["kind"] in kind_line and d["vendor"] in kind_line, (kind_line, d)
    fields = dict(line.split(":", 1) for line in t.lines[2:] if ":" in line)
    assert d["node"] == int(fields["NodeID"])
    assert d["product"] == int(fields["P#"]) and d["serial"] == int(fields["S#"])
    assert d["revision"] == fields["Revision number"].strip()
    m = re.fullmatch(r" (\S+) \.\. (\S+) (\S+) \((\S+) \.\. (\S+) bar\)", fields["Pressure range"])
    r = d["range"]
    assert close(r["start"], number(m[1])) and close(r["end"], number(m[2])) and r["unit"] == m[3]
    assert close(r["start_bar"], number(m[4])) and close(r["end_bar"], number(m[5]))
    assert r["decimals"] == decimals(m[1]) and r["bar_decimals"] == decimals(m[4])
    assert d["identified"] is True


def check_identify_forced(t, d, case):
    assert t.lines == [d["kind"]] and d["identified"] is False


def check_pressure(t, d, case):
    values = [line.split(" ") for line in t.lines]
    readings = d["_streamed"] if "--repeat" in case["args"] else d["readings"]
    assert d["count"] == len(readings) and d["interrupted"] is False if "--repeat" in case["args"] else True
    assert [r["value"] for r in readings] == [number(v) for v, _ in values]
    assert all(unit == d["unit"] for _, unit in values)
    assert d["value"] == readings[-1]["value"] and d["time"] == readings[-1]["time"]
    assert all(decimals(v) == d["decimals"] for v, _ in values)


def shown(text, keep_tabs=False):
    """A device's text as the text output shows it: control characters escaped."""
    names = {"\t": "\\t", "\r": "\\r", "\n": "\\n"}
    def one(c):
        if c == "\t" and keep_tabs or not (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F):
            return c
        return names.get(c, f"\\x{ord(c):02X}")
    return "".join(one(c) for c in text)


def views_of(lines):
    labels = {"HEX:    ": "hex", "UINT32: ": "uint32", "INT32 : ": "int32", "DOUBLE: ": "double",
              "VisibleString: ": "visible_string"}
    views = {}
    for line in lines:
        for label, name in labels.items():
            if line.startswith(label):
                views[name] = line[len(label):]
    return views


def check_views(lines, views):
    text = views_of(lines)
    assert set(text) == set(views), (text, views)
    for name, line in text.items():
        if name in ("hex", "visible_string"):
            assert shown(views[name], keep_tabs=True) == line, (name, views[name], line)
        elif line in ("nan", "inf", "-inf"):
            assert views[name] is None
        else:
            assert close(views[name], number(line)), (name, views[name], line)


def check_sdo_read(t, d, case):
    check_views(t.lines, d["views"])
    if "value" in d:
        assert d["views"]["hex"] == f"{d['value']:08X}"
    at = case["args"].index("sdo-read")
    assert d["index"] == int(case["args"][at + 1], 16) and d["subindex"] == int(case["args"][at + 2], 16)


def check_sdo_write(t, d, case):
    assert t.lines == [f"{d['returned']:08X}"]
    assert d["value"] == int(case["args"][-1], 0)


def check_nothing_printed(t, d, case):
    assert t.out == ""


def check_mem_read(t, d, case):
    pairs = [line.split(": ") for line in t.lines]
    assert [int(a, 16) for a, _ in pairs] == list(range(d["address"], d["address"] + len(d["bytes"])))
    assert [int(b, 16) for _, b in pairs] == d["bytes"]


def check_search(t, d, case):
    assert len(t.lines) == len(d["rows"])
    for line, row in zip(t.lines, d["rows"]):
        node, kind, shown_range, serial, product, _ = line.split("\t")
        assert row["node"] == int(node) and row["kind"] == kind
        assert row["serial"] == int(serial) and row["product"] == int(product)
        start, _, end, unit = shown_range.split(" ")
        r = row["range"]
        assert close(r["start"], number(start)) and close(r["end"], number(end)) and r["unit"] == unit
        assert r["decimals"] == decimals(start)


def check_text_line(t, d, case):
    assert t.lines == [d["text"]]


def eeprom_cells(lines):
    cells = []
    for row, line in enumerate(lines):
        assert line.startswith(f"{row:X}x ")
        cells += line[3:].split(" ")
    return [None if c == "##" else int(c, 16) for c in cells]


def check_eeprom_read(t, d, case):
    assert eeprom_cells(t.lines) == d["bytes"]


def check_eeprom_listing(t, d, case):
    fields = [line.split("\t", 1) for line in t.lines if "\t" in line]
    assert [(f["name"], f["value"]) for f in d["fields"]] == [(n, v.strip()) for n, v in fields]


def check_od_scan_kept_going(t, d, case):
    check_od_scan(t, d, case)
    assert "Ja" in t.err and d["complete"] and d["failed_reads"] == 0x1000 and d["entries"] == []


def check_od_scan(t, d, case):
    entries = [line.split("\t") for line in t.lines if re.match(r"^[0-9A-F]{4}\t", line)]
    assert len(entries) == len(d["entries"])
    for fields, e in zip(entries, d["entries"]):
        assert e["index"] == int(fields[0], 16) and e["subindex"] == int(fields[1], 16)
        if len(fields) == 3:
            assert e["error"] == fields[2]
            continue
        assert e["value"] == int(fields[2], 16) == int(fields[3]) and e["int32"] == int(fields[4])
        assert e["hex"] == fields[2] and shown(e["visible_string"]) == fields[6]
        assert fields[5] == "nan" and e["double"] is None or close(e["double"], number(fields[5]))


def check_send_frame(t, d, case):
    assert t.lines == [d["status_text"]] and d["status"] == 0
    args = case["args"][case["args"].index("send-frame") + 1:]
    given = [int(b, 16) for i, b in enumerate(args) if i > 0 and not b.startswith("--") and args[i - 1] != "--dlc"]
    assert d["id"] == int(args[0], 16) and d["remote"] == ("--rtr" in args)
    assert d["dlc"] == (int(args[args.index("--dlc") + 1]) if "--dlc" in args else len(given))
    # Bytes not given up to the length are 0; a remote request carries none.
    assert d["data"] == ([] if d["remote"] else given + [0] * (d["dlc"] - len(given)))


def check_lss_identity(t, d, case):
    names = {"Vendor ID": "vendor_id", "Product Code": "product_code", "Revision Number": "revision_number",
             "Serial Number": "serial_number"}
    for line in t.lines:
        label, value = line.split(": ")
        assert d[names[label]] == int(value)


def identity_line(i):
    return " ".join(f"0x{i[k]:08X}" for k in ("vendor_id", "product_code", "revision_number", "serial_number"))


def check_lss_scan(t, d, case):
    assert t.lines == [identity_line(i) for i in d["identities"]] and len(t.lines) == 2


def check_lss_assign(t, d, case):
    assert t.lines == [f"{identity_line(r)} -> {r['node']}, stored, answers at {r['node']}" for r in d["rows"]]
    assert [r["node"] for r in d["rows"]] == [50, 51] and all(r["error"] is None for r in d["rows"])


def check_service_mode(t, d, case):
    check_views(t.lines, d["views"])


def check_customer_test(t, d, case):
    addresses = [line for line in t.lines if line.startswith("Adr. ")]
    # A byte whose read failed is null (the text shows 0x00 for it).
    assert [f"Adr. 0x{b['address']:02X}: 0x{b['value'] or 0:02X}" for b in d["bytes"]] == addresses
    assert d["verdict"] in t.lines
    if not d["pdo_received"]:
        assert d["pdo"] is None
        return
    assert f"PDO:     0x{d['pdo']['value']:04X}" in t.lines
    assert f"Counter: 0x{d['pdo']['counter']:02X}" in t.lines and f"Status:  0x{d['pdo']['status']:02X}" in t.lines


def check_status(t, d, case):
    assert t.lines == [d["text"]]
    assert sum(b["bit"] for b in d["bits"]) == d["status"]


def check_record(t, d, case):
    assert len(t.lines) == len(d["_streamed"]) == d["count"] and d["interrupted"] is False
    for line, sample in zip(t.lines, d["_streamed"]):
        shown = line.split("\t")[1]
        assert close(sample["value"], number(shown)) if "error" not in sample else sample["error"] == shown


def hex_ranges(text):
    return [] if text == "-" else [[int(x, 16) for x in r.split("-")] for r in text.split(", ")]


def check_hex_info(t, d, case):
    assert t.lines[0] == "File: " + d["file"]
    memories = {line.split(": ")[0]: line.split(": ")[1] for line in t.lines if line.endswith("-") or "memory:" in line}
    for memory in d["memories"]:
        assert [[r["first"], r["last"]] for r in memory["ranges"]] == hex_ranges(memories[memory["name"]])
    if not d["by_areas"]:
        m = re.fullmatch(r"Records: (\d+) \(data (\d+), extended linear address (\d+), end of file (\d+)\)", t.lines[1])
        r = d["records"]
        assert [r["total"], r["data"], r["extended_linear_address"], r["end_of_file"]] == [int(x) for x in m.groups()]
    assert t.lines[-1].startswith("0x1D check: passed" if d["check_0x1d"]["passed"] else "0x1D check: failed")


def check_result_lines(t, d, case):
    assert len(t.lines) == len(d["lines"])
    for line, result in zip(t.lines, d["lines"]):
        assert line.endswith(" " + result["text"]), (line, result)


def check_node_change(t, d, case):
    assert t.lines == [f"node ID {d['new_node']}, bitrate {d['new_bitrate']}"] and d["result"] == "reset"


def check_zero_offset(t, d, case):
    value, unit = t.lines[0].split(" ")
    assert close(d["value"], number(value)) and d["unit"] == unit


def check_offset_written(t, d, case):
    assert t.out == "" and d["written"] == -0.5 and d["unit"] == "bar"


def check_limit_counter(t, d, case):
    assert t.lines == [str(d["value"])]


def check_registers(t, d, case):
    shown = dict(line.split("=") for line in t.lines)
    for name, value in shown.items():
        assert close(d["registers"][name], number(value)), (name, value, d)


def check_backups(t, d, case):
    shown = [line.split(" : ") for line in t.lines]
    assert [[int(n), date] for n, date in shown] == [[b["number"], b["date_text"]] for b in d["backups"]]
    assert all(re.fullmatch(r"\d{4}-\d\d-\d\d", b["date"]) for b in d["backups"])


def check_restored(t, d, case):
    assert t.lines == [f"restored {d['restored']['number']} : {d['restored']['date_text']}"]
    assert re.fullmatch(r"\d{4}-\d\d-\d\d", d["restored"]["date"])


def check_calibration_record(t, d, case):
    assert t.lines == [d["record"]] and d["record"].endswith(".pdf") and d["number"] == int(case["args"][-1])
    with open(d["record"], "rb") as pdf:
        assert pdf.read(5) == b"%PDF-"


def check_calibrate(t, d, case):
    points = [line for line in t.lines if line.startswith(("point 1:", "point 2:", "zero:"))]
    assert len(points) == len(d["points"]) == 3
    for line, point in zip(points, d["points"]):
        fields = dict(f.split("=") for f in line.split(":", 1)[1].split())
        assert {k: int(v) for k, v in fields.items()} == point["values"], (line, point)
    assert [p["reference"] for p in d["points"]] == [number(x) for x in case["stdin"].split()]
    assert t.lines[:len(d["nameplate"])] == d["nameplate"]
    shown = {m[1]: (number(m[2]), number(m[3])) for m in
             (re.fullmatch(r"(ZS|FS|KA|KB) (\S+) -> (\S+)", line) for line in t.lines) if m}
    assert len(shown) == 2 and set(shown) == set(d["registers"])
    for name, (before, after) in shown.items():
        assert close(d["registers"][name]["before"], before) and close(d["registers"][name]["after"], after)
    assert f"next calibration: {d['next_calibration']}" in t.lines
    deviations = {m[1].replace(" ", "_"): [int(m[2]), int(m[3]), number(m[4])] for m in
                  (re.fullmatch(r"  (\S.*?) +(-?\d+) / (-?\d+) +(\S+) %", line) for line in t.lines) if m}
    assert deviations.keys() == d["deviations"].keys() and len(deviations) == 4, deviations
    for name, (field_value, wanted, percent) in deviations.items():
        shown = d["deviations"][name]
        assert [shown["field_value"], shown["wanted"]] == [field_value, wanted] and close(shown["percent"], percent)
    own = lambda text: re.sub(r"/data\d+/", "/", text)  # each run's own data folder
    assert own(f"backup: {d['backup_file']} [{d['backup_number']}]") in [own(line) for line in t.lines]
    assert own(f"record: {d['record']}") in [own(line) for line in t.lines]


# --- the cases: every command, and failures of every kind --------------------------------------

def case(args, check=None, stdin="", code=0, error=None, setup=None, data=None):
    return {"args": args, "check": check, "stdin": stdin, "code": code, "error": error, "setup": setup, "data": data}


def mch_file(workspace):
    """An image of node 3's EEPROM, for eeprom-write."""
    image = workspace.root / "n-a2.mch"
    if not image.exists():
        workspace.run(SIMULATED + ["--node", "3", "eeprom-read", "--out", str(image)])
    return str(image)


CALIBRATION = ["--node", "2", "calibrate", "--cycle", "24", "--settle", "0"]
REFERENCES = "0\n16\n0\n"


def calibrated(workspace):
    """A data folder holding node 2's backup file with one calibration."""
    if not (workspace.root / "calibrated").exists():
        assert workspace.run(SIMULATED + CALIBRATION, REFERENCES, data="calibrated").code == 0
    return ""


CASES = {
    "identify": [case(["--node", "2", "identify"], check_identify),
                 case(["--node", "6", "identify"], check_identify),
                 case(["--node", "3", "--type", "NA2X", "identify"], check_identify_forced),
                 case(["--node", "20", "identify"], code=3, error="unsupported"),
                 case(["--node", "30", "--timeout", "20", "identify"], code=3, error="no_node")],
    "pressure": [case(["--node", "1", "pressure", "--repeat", "3", "--interval", "1"], check_pressure),
                 case(["--node", "6", "pressure", "--unit", "bar"], check_pressure),
                 case(["--node", "1", "pressure", "--unit", "furlong"], code=2, error="usage")],
    "sdo-read": [case(["--node", "1", "sdo-read", "1008", "0"], check_sdo_read),
                 case(["--node", "3", "sdo-read", "6130", "1", "--float"], check_sdo_read),
                 case(["--node", "1", "sdo-read", "1008", "9"], code=1, error="sdo_abort"),
                 case(["--node", "50", "--timeout", "5", "sdo-read", "1000", "0"], code=1, error="timeout")],
    "sdo-write": [case(["--node", "1", "sdo-write", "1800", "5", "250"], check_sdo_write),
                  case(["--node", "1", "sdo-write", "1000", "0", "1"], code=1, error="sdo_abort")],
    "nmt": [case(["--node", "1", "nmt", "preop"], check_nothing_printed),
            case(["--node", "1", "nmt", "jump"], code=2, error="usage")],
    "mem-read": [case(["--node", "4", "mem-read", "2", "0x2F", "3"], check_mem_read),
                 case(["--node", "3", "mem-read", "1", "0"], code=2, error="no_memory_area")],
    "mem-write": [case(["--node", "3", "mem-write", "2", "0x30", "0x5A"], check_nothing_printed)],
    "search": [case(["search", "--from", "1", "--to", "10"], check_search),
               case(["search", "--from", "10", "--to", "5"], code=2, error="usage")],
    "store": [case(["--node", "2", "store"], check_text_line)],
    "restore": [case(["--node", "2", "restore"], check_text_line)],
    "eeprom-read": [case(["--node", "3", "eeprom-read"], check_eeprom_read),
                    case(["--node", "40", "--type", "NoDMU", "eeprom-read"], code=2, error="unsupported")],
    "eeprom-write": [case(["--node", "3", "eeprom-write", "{mch}"], check_nothing_printed, setup=mch_file),
                     case(["--node", "3", "eeprom-write", "missing.mch"], code=2, error="file")],
    "eeprom-listing": [case(["--node", "3", "eeprom-listing"], check_eeprom_listing),
                       case(["--node", "2", "eeprom-listing"], code=2, error="unsupported")],
    "od-scan": [case(["--node", "3", "od-scan", "--ranges", "1,6"], check_od_scan),
                case(["--node", "1", "od-scan", "--ranges", "1", "--aborts"], check_od_scan),
                case(["--node", "50", "--timeout", "2", "od-scan", "--ranges", "1"], check_od_scan, code=1,
                     error="incomplete"),
                case(["--node", "50", "--timeout", "1", "od-scan", "--ranges", "1", "--keep-going"],
                     check_od_scan_kept_going)],
    "send-frame": [case(["send-frame", "0x123", "01", "02", "0A"], check_send_frame),
                   case(["send-frame", "0x123", "01", "--dlc", "3"], check_send_frame),
                   case(["send-frame", "0x701", "--rtr", "--dlc", "4"], check_send_frame),
                   case(["send-frame", "0x123", "01", "02", "--dlc", "1"], code=2, error="usage"),
                   case(["send-frame", "0x800"], code=2, error="usage")],
    "lss": [case(["--node", "1", "lss", "identity"], check_lss_identity),
            case(["lss", "global", "configuration"], check_nothing_printed),
            case(["lss", "selective", "356", "5120", "131072", "5120001"], check_nothing_printed),
            case(["lss", "selective", "1", "2", "3", "4"], code=1, error="timeout"),
            case(["lss", "scan"], check_lss_scan),
            case(["lss", "assign", "--start", "50", "--store"], check_lss_assign),
            case(["lss", "set-node-id", "1", "2", "3", "4", "60"], code=1, error="timeout"),
            case(["lss", "inquire"], code=1, error="timeout")],
    "service-mode": [case(["--node", "40", "service-mode"], check_service_mode),
                     case(["--node", "1", "service-mode"], code=1, error="sdo_abort")],
    "customer-test": [case(["--node", "7", "customer-test"], check_customer_test),
                      case(["--node", "1", "customer-test"], check_customer_test, code=1, error="failed")],
    "status": [case(["status"], check_status),
               case(["--hardware", "1", "status"], code=4, error="driver")],
    "record": [case(["--node", "1", "record", "--interval", "100", "--count", "3"], check_record),
               case(["--node", "1", "record", "--interval", "50"], code=2, error="usage")],
    "hex-info": [case(["hex-info", "sim/demo-firmware.hex"], check_hex_info),
                 case(["hex-info", "sim/demo-firmware.hex", "--areas"], check_hex_info),
                 case(["hex-info", "missing.hex"], code=1, error="file")],
    "flash": [case(["--node", "1", "flash", "sim/demo-firmware.hex"], check_result_lines),
              case(["--node", "1", "flash", "missing.hex"], code=1, error="file")],
    "bootloader": [case(["--node", "1", "bootloader", "get-control"], check_result_lines, code=1, error="timeout")],
    "node-id": [case(["--node", "1", "node-id", "9"], check_node_change)],
    "node-bitrate": [case(["--node", "9", "node-bitrate", "4"], check_node_change)],
    "zero-offset": [case(["--node", "3", "zero-offset"], check_zero_offset),
                    case(["--node", "3", "zero-offset", "-0.5", "--unit", "bar"], check_offset_written),
                    # the comma: the decimal separator in German, a group separator in C
                    case(["--node", "3", "zero-offset", "-0,500", "--unit", "bar"], check_offset_written)
                    if DECIMAL == "," else
                    case(["--node", "3", "zero-offset", "-0,500", "--unit", "bar"], code=2, error="usage"),
                    case(["--node", "3", "zero-offset", "1.234,5", "--unit", "bar"], code=2, error="usage")],
    "auto-zero": [case(["--node", "3", "auto-zero"], check_nothing_printed)],
    "limit-counter": [case(["--node", "4", "limit-counter", "read", "over-pressure"], check_limit_counter),
                      case(["--node", "3", "limit-counter", "read", "over-pressure"], code=2, error="unsupported")],
    "registers": [case(["--node", "2", "registers"], check_registers),
                  case(["--node", "1", "registers"], check_registers),
                  case(["--node", "20", "registers"], code=3, error="unsupported")],
    "backups": [case(["--node", "2", "backups"], check_backups),
                case(["--node", "2", "backups"], check_backups, setup=calibrated, data="calibrated")],
    "restore-backup": [case(["--node", "2", "restore-backup", "1", "--settle", "0"], check_restored, setup=calibrated,
                            data="calibrated"),
                       case(["--node", "2", "restore-backup", "1"], code=1, error="failed")],
    "calibration-record": [case(["--node", "2", "calibration-record", "1"], check_calibration_record, setup=calibrated,
                                data="calibrated"),
                           case(["--node", "2", "calibration-record", "1"], code=1, error="failed")],
    "calibrate": [case(CALIBRATION, check_calibrate, stdin=REFERENCES),
                  case(["--node", "2", "calibrate", "--settle", "0"], code=1, error="input", stdin="0\n")],
}
# Failures that are no command's own.
GENERAL = [case(["frob"], code=2, error="usage"),
           case(["--driver", "/nonexistent/libnothing.so", "identify"], code=4, error="driver"),
           case(["--node", "2", "--trace", "/nonexistent/run.log", "identify"], code=2, error="file")]


def help_commands():
    text = subprocess.run([CLI, "--help"], stdout=subprocess.PIPE, check=True).stdout.decode()
    commands = text.split("\nCommands:\n")[1]
    return sorted({m[1] for m in re.finditer(r"^  ([a-z][a-z0-9-]*)", commands, re.M)})


class JsonOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()

    @classmethod
    def tearDownClass(cls):
        cls.workspace.remove()

    def run_case(self, c):
        args = list(c["args"])
        if c["setup"]:
            args = [a.replace("{mch}", c["setup"](self.workspace)) for a in args]
        simulated = [] if "--driver" in args else SIMULATED
        text = self.workspace.run(simulated + args, c["stdin"], c["data"])
        run = self.workspace.run(simulated + ["--json"] + args, c["stdin"], c["data"])
        where = " ".join(args)
        self.assertEqual(text.code, c["code"], f"{where}: {text.err}")
        self.assertEqual(run.code, text.code, where)
        try:
            document = document_of(run.out)
        except ValueError as e:
            self.fail(f"{where}: {e}\n{run.out}")
        self.assertIsInstance(document, dict, where)
        self.assertEqual(document["exit_code"], run.code, where)
        # Standard error is the same, but for the times of the messages that have one and each
        # run's own data folder.
        strip = lambda err: re.sub(r"\d\d:\d\d:\d\d|/data\d+/", "", err)
        self.assertEqual(strip(run.err), strip(text.err), where)
        if run.code == 0:
            self.assertNotIn("error", document, where)
        else:
            error = document.get("error")
            self.assertIsNotNone(error, where)
            self.assertEqual(error["name"], c["error"], f"{where}: {error}")
            self.assertIn(error["name"], ERROR_NAMES)
            self.assertTrue(error["text"], where)
            # Shown on standard error, or where a procedure's result lines stand: standard output.
            self.assertIn(error["text"], text.err + text.out, where)
        if "unknown command" not in text.err and c["error"] != "usage":
            self.assertEqual(document.get("command"), next(a for a in args if a in CASES), where)
        if c["check"]:
            try:
                c["check"](text, document, c)
            except (AssertionError, KeyError, TypeError, ValueError, IndexError) as e:
                self.fail(f"{where}: the document says other than the text: {e!r}\n{text.out}\n{run.out}")

    def test_every_command_of_the_help_has_cases(self):
        self.assertEqual(help_commands(), sorted(CASES))

    def test_failures_that_are_no_commands_own(self):
        for c in GENERAL:
            with self.subTest(" ".join(c["args"])):
                self.run_case(c)


def add_command_tests():
    for command, cases in CASES.items():
        def test(self, cases=cases):
            for c in cases:
                with self.subTest(" ".join(c["args"])):
                    self.run_case(c)
        setattr(JsonOutput, "test_" + command.replace("-", "_"), test)


add_command_tests()


# --- docs/cli-json.md ---------------------------------------------------------------------------

# A document (json), or the JSON Lines of a long command (jsonl).
EXAMPLE = re.compile(r"```sh\n\$ (?P<command>[^\n]+)\n```\n\n```(?P<kind>jsonl?)\n(?P<document>.*?)\n```", re.S)


def example_output(kind, text):
    return strict_json(text) if kind == "json" else [strict_json(line) for line in text.splitlines()]


def example_run(workspace, command):
    stdin = ""
    if "|" in command:
        feed, command = [part.strip() for part in command.split("|", 1)]
        stdin = shlex.split(feed)[1].encode().decode("unicode_escape")
    words = shlex.split(command)
    assert words[0] == "kestrel-cli" and "--simulate" in words, command
    args = words[1:]
    args.insert(args.index("--simulate") + 1, "--option")
    args.insert(args.index("--option") + 1, "Deterministic=1")
    # One data folder for all examples, as a user's: the backups of the calibration shown before.
    return workspace.run(["--lang", "en"] + args, stdin, data="data")


def same(documented, actual, key=""):
    """Equal, but for the values that follow the clock or the machine: their type only."""
    if key in VOLATILE:
        return type(documented) is type(actual) or documented is None or actual is None
    if isinstance(documented, dict):
        return isinstance(actual, dict) and documented.keys() == actual.keys() and \
            all(same(documented[k], actual[k], k) for k in documented)
    if isinstance(documented, list):
        return isinstance(actual, list) and len(documented) == len(actual) and \
            all(same(d, a, key) for d, a in zip(documented, actual))
    return documented == actual


def readable(document, workspace):
    """The document as the manual shows it: the run's folders as a user's."""
    def shown(value, indent):
        inner, outer = " " * (indent + 4), " " * indent
        if isinstance(value, dict) and value:
            items = [f"{inner}{json.dumps(k)}: {shown(v, indent + 4)}" for k, v in value.items()]
            return "{\n" + ",\n".join(items) + "\n" + outer + "}"
        if isinstance(value, list) and value and all(isinstance(v, (int, float)) or v is None for v in value):
            # numbers (bytes): sixteen to a line
            rows = [", ".join(json.dumps(v) for v in value[i:i + 16]) for i in range(0, len(value), 16)]
            return "[" + rows[0] + "]" if len(rows) == 1 else "[\n" + ",\n".join(inner + r for r in rows) + "\n" + outer + "]"
        if isinstance(value, list) and value:
            return "[\n" + ",\n".join(inner + shown(v, indent + 4) for v in value) + "\n" + outer + "]"
        return json.dumps(value, ensure_ascii=False)
    text = shown(document, 0).replace(str(workspace.root / "data"), "/home/you/.local/share")
    return text.replace(str(workspace.root), "/home/you/kestrel")


class Documentation(unittest.TestCase):
    def test_every_command_has_a_section_with_examples_the_program_prints(self):
        text = DOCS.read_text(encoding="utf-8")
        examples = list(EXAMPLE.finditer(text))
        documented = {m[1].split(" ")[-1] for m in re.finditer(r"^### `([a-z -]+)`", text, re.M)}
        self.assertEqual(sorted(documented), help_commands())
        self.assertGreaterEqual(len(examples), len(help_commands()))
        workspace = Workspace()
        try:
            for m in examples:
                with self.subTest(m["command"]):
                    run = example_run(workspace, m["command"])
                    actual = example_output(m["kind"], run.out)
                    self.assertTrue(same(example_output(m["kind"], m["document"]), actual),
                                    f"{m['command']} prints:\n{run.out}")
        finally:
            workspace.remove()


class ReadmeLoop(unittest.TestCase):
    def test_the_loop_flashes_and_identifies_each_node_a_search_found(self):
        readme = (REPO / "README.md").read_text(encoding="utf-8")
        loop = next(b for b in re.findall(r"```sh\n(.*?)```", readme, re.S) if "for node in" in b)
        loop = loop.replace("--simulate", "--simulate --option Deterministic=1")
        workspace = Workspace()
        try:
            environment = dict(os.environ, PATH=f"{Path(CLI).parent}:{os.environ['PATH']}",
                               XDG_DATA_HOME=str(workspace.root / "data"), LC_ALL=LOCALE)
            p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", loop], cwd=workspace.root, env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            self.assertEqual(p.returncode, 0, p.stderr.decode())
            found = [strict_json(line) for line in p.stdout.decode().splitlines()]
            search = workspace.run(SIMULATED + ["search", "--from", "1", "--to", "8"])
            self.assertEqual([f["node"] for f in found], [int(line.split("\t")[0]) for line in search.lines])
            self.assertEqual({f["revision"] for f in found}, {"02.10"}, "the demo firmware's version on every node")
        finally:
            workspace.remove()


def update_docs():
    text = DOCS.read_text(encoding="utf-8")
    workspace = Workspace()
    try:
        def replace(m):
            out = example_run(workspace, m["command"]).out
            if m["kind"] == "jsonl":
                return f"```sh\n$ {m['command']}\n```\n\n```jsonl\n{out.rstrip()}\n```"
            document = strict_json(out)
            return f"```sh\n$ {m['command']}\n```\n\n```json\n{readable(document, workspace)}\n```"
        DOCS.write_text(EXAMPLE.sub(replace, text), encoding="utf-8")
    finally:
        workspace.remove()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CLI = str(Path(sys.argv[1]).resolve())
    if "--update-docs" in sys.argv[2:]:
        update_docs()
        sys.exit(0)
    unittest.main(argv=[sys.argv[0], "-v"] + [a for a in sys.argv[2:]])
