#!/usr/bin/env python3
"""Generates data/ETHERNET and data/SERVICES, the program's built-in vendor and service lists,
from the public IEEE OUI registry (oui.csv) and the IANA port registry (services.tsv).

ETHERNET: one vendor per line, six upper-case hex digits, a blank, the vendor text; ascending OUI.
SERVICES: "short name,port,long name" per line, ascending port; commas inside names become ';'
(the format has no quoting). Lines end in CR LF. Text is UTF-8.

Usage: scripts/gen_reference.py [REFERENCE_DIR] [DATA_DIR]
"""
import csv
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
ref = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "shared", "reference")
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "data")

vendors = []
with open(os.path.join(ref, "oui.csv"), newline="", encoding="utf-8") as f:
    for row in csv.DictReader(f):
        oui = row["Assignment"].strip().upper()
        name = " ".join(row["Organization Name"].split())
        if len(oui) == 6 and all(c in "0123456789ABCDEF" for c in oui) and name:
            vendors.append((int(oui, 16), oui, name))
vendors.sort(key=lambda v: (v[0], v[2]))
with open(os.path.join(out, "ETHERNET"), "w", encoding="utf-8", newline="") as f:
    for _, oui, name in vendors:
        f.write(f"{oui} {name}\r\n")

services = {}
with open(os.path.join(ref, "services.tsv"), newline="", encoding="utf-8") as f:
    reader = csv.reader(f, delimiter="\t")
    next(reader)
    for row in reader:
        if len(row) < 3 or not row[0].strip().isdigit():
            continue
        port = int(row[0])
        short = " ".join(row[2].split()).replace(",", ";")
        desc = " ".join(row[3].split()).replace(",", ";") if len(row) > 3 else ""
        if 0 < port <= 65535 and short and port not in services:
            services[port] = (short, desc)
with open(os.path.join(out, "SERVICES"), "w", encoding="utf-8", newline="") as f:
    for port in sorted(services):
        short, desc = services[port]
        f.write(f"{short},{port},{desc}\r\n")

print(f"ETHERNET: {len(vendors)} vendors, SERVICES: {len(services)} services")
