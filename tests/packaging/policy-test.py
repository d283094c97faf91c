#!/usr/bin/env python3
# policy-test.py ADMX ADML REG_SAMPLE REGISTRY_KEYS_H
# The Group Policy template and the .reg sample against the key the control reads
# (control/RegistryKeys.h): the ADMX's policy is a machine policy whose list writes that
# key; every string, presentation and list the ADMX names is in the ADML; the sample
# writes REG_SZ values under the same key of HKEY_LOCAL_MACHINE. (That the control honours
# what the sample writes is a control test: tests/control/SitePolicyTest.cpp.)
import re
import sys
import xml.etree.ElementTree as ET

from checks import check, finish

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
admx_path, adml_path, reg_path, keys_path = sys.argv[1:5]

header = open(keys_path, encoding="ascii").read()
base = re.search(r'#define ZELKOR_POLICY_KEY L"([^"]+)"', header).group(1).replace("\\\\", "\\")
sub = re.search(r'#define ZELKOR_POLICY_SAFE_SITES_KEY ZELKOR_POLICY_KEY L"([^"]+)"', header).group(1)
key = base + sub.replace("\\\\", "\\")
print("the control reads HKLM\\" + key)

admx = ET.parse(admx_path).getroot()
adml = ET.parse(adml_path).getroot()
policies = admx.findall("p:policies/p:policy", NS)
check("the template has one policy", len(policies) == 1)
policy = policies[0]
check("it is a machine policy", policy.get("class") == "Machine")
check("its key is the control's", policy.get("key").lower() == key.lower())
lists = policy.findall("p:elements/p:list", NS)
check("its one element is a list", len(lists) == 1 and len(policy.find("p:elements", NS)) == 1)
check("the list writes the control's key", lists[0].get("key").lower() == key.lower())
check("with numbered value names (valuePrefix empty)", lists[0].get("valuePrefix") == "")
check("and replaces the values there (not additive)", lists[0].get("additive") in (None, "false"))

strings = {s.get("id") for s in adml.findall("p:resources/p:stringTable/p:string", NS)}
presentations = {p.get("id"): p for p in adml.findall("p:resources/p:presentationTable/p:presentation", NS)}
named = set()
for element in admx.iter():
    for value in element.attrib.values():
        named.update(re.findall(r"\$\(string\.([^)]+)\)", value))
check("every string the template names is in the ADML", named <= strings and len(named) > 0)
ref = re.fullmatch(r"\$\(presentation\.([^)]+)\)", policy.get("presentation")).group(1)
check("the policy's presentation is in the ADML", ref in presentations)
boxes = presentations[ref].findall("p:listBox", NS) if ref in presentations else []
check("its list box shows the list", [b.get("refId") for b in boxes] == [lists[0].get("id")])
categories = {c.get("name") for c in admx.findall("p:categories/p:category", NS)}
check("every category a policy or category names exists",
      all(r.get("ref") in categories for r in admx.iter("{%s}parentCategory" % NS["p"])))

raw = open(reg_path, "rb").read()
text = raw.decode("ascii")
check("the sample is a regedit 5 file with Windows line ends",
      text.startswith("Windows Registry Editor Version 5.00\r\n") and "\n" not in text.replace("\r\n", ""))
sections = re.findall(r"^\[([^\]]+)\]", text, re.M)
check("the sample writes the control's key under HKEY_LOCAL_MACHINE",
      [s.lower() for s in sections] == [("HKEY_LOCAL_MACHINE\\" + key).lower()])
values = re.findall(r'^"([^"]*)"=(.*)\r$', text, re.M)
check("it writes string values only", len(values) > 0 and all(v.startswith('"') for _, v in values))
finish()
