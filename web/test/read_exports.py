"""Reads export files the way other tools do and prints what they hold as JSON.

CSV files: the rows as python's csv module reads them. XML files: the
element and attribute names used, and the root's name.
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET

out = {}
for path in sys.argv[1:]:
    if path.endswith('.csv'):
        with open(path, newline='', encoding='utf-8') as f:
            out[path] = {'rows': list(csv.reader(f))}
    else:
        root = ET.parse(path).getroot()
        elements, attributes = set(), set()
        for e in root.iter():
            elements.add(e.tag)
            attributes.update(f'{e.tag}@{a}' for a in e.attrib)
        out[path] = {'root': root.tag, 'elements': sorted(elements), 'attributes': sorted(attributes)}
json.dump(out, sys.stdout)
