# Prints a CSV file written by the export page as JSON rows: argv[1] the file, argv[2] the list separator.
# The byte-order mark is taken off by the "utf-8-sig" codec; every line must end in CR LF.
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    raw = f.read()
lines = raw.split("\r\n")
if lines[-1] != "" or any("\n" in line or "\r" in line for line in lines[:-1]):
    sys.exit("lines do not end in CR LF")
rows = list(csv.reader(lines[:-1], delimiter=sys.argv[2]))
json.dump(rows, sys.stdout)
