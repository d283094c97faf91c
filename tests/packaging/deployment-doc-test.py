#!/usr/bin/env python3
# deployment-doc-test.py DOC MSI CAB OCX OBJDUMP REGISTRY_KEYS_H
# The deployment guide's identifiers and facts against the artefacts: the class IDs, the
# UpgradeCode, the ProductCode of the version it names, the installer's folder and
# downgrade message, the codebase version and the INF's, the policy key the control
# reads, and the module's machine and imports (32-bit; no HTTP stack: no proxy).
import re
import subprocess
import sys
import tempfile

from checks import check, finish

doc_path, msi, cab, ocx, objdump, keys_path = sys.argv[1:7]
doc = open(doc_path, encoding="utf-8").read()


def table(name):
    out = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True, check=True).stdout
    return [line.split("\t") for line in out.replace("\r", "").split("\n")[3:] if line]


properties = {row[0]: row[1] for row in table("Property")}
classes = {row[0] for row in table("Class")}
version = properties["ProductVersion"]

known = classes | {properties["UpgradeCode"], properties["ProductCode"]}
for guid in sorted(set(re.findall(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}", doc))):
    check("%s is a class of the package, its UpgradeCode or its ProductCode" % guid, guid in known)
check("the control's class is in the guide", "{1B0D49D2-48AA-4632-B00C-8615F9BBA0C5}" in doc)
check("the guide gives the UpgradeCode", properties["UpgradeCode"] in doc)
check("the guide gives the ProductCode of %s beside it" % version,
      re.search(re.escape(version) + r" `" + re.escape(properties["ProductCode"]) + "`", doc) is not None)
check("the installed folder is ZELKOR under Program Files",
      any(row[0] == "INSTALLDIR" and row[1] == "ProgramFilesFolder" and row[2] == "ZELKOR" for row in table("Directory"))
      and r"%ProgramFiles%\ZELKOR\ZELKOR.OCX" in doc)
message = [row[1] for row in table("LaunchCondition") if row[0] == "NOT WIX_DOWNGRADE_DETECTED"]
check("the downgrade message is the package's", len(message) == 1 and '"%s"' % message[0] in doc)

with tempfile.TemporaryDirectory() as work:
    subprocess.run(["gcab", "-x", "-C", work, cab], check=True, capture_output=True)
    inf = open(work + "/zelkor.inf", encoding="ascii").read().replace("\r", "")
commas = re.search(r"^FileVersion=(.*)$", inf, re.M).group(1)
check("the INF's version is the package's", commas == version.replace(".", ","))
codebases = set(re.findall(r"zelkor\.cab#version=([0-9,]+)", doc))
check("every codebase in the guide names that version (%s)" % commas, codebases == {commas})

header = open(keys_path, encoding="ascii").read()
base = re.search(r'#define ZELKOR_POLICY_KEY L"([^"]+)"', header).group(1)
sub = re.search(r'#define ZELKOR_POLICY_SAFE_SITES_KEY ZELKOR_POLICY_KEY L"([^"]+)"', header).group(1)
key = "HKEY_LOCAL_MACHINE\\" + (base + sub).replace("\\\\", "\\")
check("the policy key in the guide is the one the control reads", key in doc.replace("\\\\", "\\"))

dump = subprocess.run([objdump, "-p", ocx], capture_output=True, text=True, check=True).stdout
header_dump = subprocess.run([objdump, "-f", ocx], capture_output=True, text=True, check=True).stdout
check("the module is 32-bit (PE machine i386)", "file format pei-i386" in header_dump)
dlls = {name.upper() for name in re.findall(r"DLL Name: (\S+)", dump)}
print("imports: " + " ".join(sorted(dlls)))
check("it speaks TCP through Winsock", "WS2_32.DLL" in dlls)
check("and imports no HTTP stack (WinINet, WinHTTP)",
      not dlls & {"WININET.DLL", "WINHTTP.DLL"})
finish()
