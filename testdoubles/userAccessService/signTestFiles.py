#!/usr/bin/env python3
"""Makes the signed test files: a test certificate authority, code-signing
certificates with chosen subject names, and Authenticode-signed copies of one PE file.

Output (in --out):
  ca.der                       the authority's certificate (the tests trust it)
  signed-name1.exe ...         signed by a certificate whose subject CN is that name
  signed-case.exe              CN = name 1 with its letter case swapped
  signed-other.exe             CN = "Someone Else Entirely"
  tampered-name1.exe           signed-name1.exe with one byte of its code changed
  unsigned.exe                 the input as it is
"""
import argparse
import os
import shutil
import subprocess
import tempfile


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--openssl", required=True)
    p.add_argument("--osslsigncode", required=True)
    p.add_argument("--input", required=True)
    p.add_argument("--out", required=True)
    for i in range(1, 6):
        p.add_argument("--name%d" % i, required=True)
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vxsign")
    try:
        ca_key, ca_pem = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
        run(a.openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
            "-days", "3650", "-subj", "/CN=Vorla Test Root", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run(a.openssl, "x509", "-in", ca_pem, "-outform", "DER", "-out", os.path.join(a.out, "ca.der"))
        leaf_key = os.path.join(work, "leaf.key")
        run(a.openssl, "genrsa", "-out", leaf_key, "2048")
        ext = os.path.join(work, "leaf.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")

        signers = {"name1": a.name1, "name2": a.name2, "name3": a.name3, "name4": a.name4, "name5": a.name5,
                   "case": a.name1.swapcase(), "other": "Someone Else Entirely"}
        serial = 1000
        for label, cn in signers.items():
            serial += 1
            csr, pem = os.path.join(work, label + ".csr"), os.path.join(work, label + ".pem")
            run(a.openssl, "req", "-new", "-key", leaf_key, "-out", csr, "-subj", "/CN=" + cn)
            run(a.openssl, "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-set_serial", str(serial),
                "-days", "3650", "-extfile", ext, "-out", pem)
            chain = os.path.join(work, label + ".chain.pem")
            with open(chain, "w") as f:
                f.write(open(pem).read() + open(ca_pem).read())
            out = os.path.join(a.out, "signed-%s.exe" % label)
            if os.path.exists(out):
                os.remove(out)
            run(a.osslsigncode, "sign", "-certs", chain, "-key", leaf_key, "-h", "sha256", "-in", a.input,
                "-out", out)

        # One byte of the DOS stub's text: hashed, and harmless to the program.
        tampered = os.path.join(a.out, "tampered-name1.exe")
        data = bytearray(open(os.path.join(a.out, "signed-name1.exe"), "rb").read())
        at = data.find(b"program")
        data[at] ^= 0x20
        open(tampered, "wb").write(data)
        shutil.copyfile(a.input, os.path.join(a.out, "unsigned.exe"))
        open(os.path.join(a.out, "signed.stamp"), "w").write("ok\n")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
