#!/usr/bin/env python3
"""An independent reader and writer of the backup archive container (versions 1 and 2).

Written from the format's description alone, without looking at the application's own code,
so that the tests can hold the two against each other. Standard library plus `cryptography`.

    backup_archive_peer.py write ARCHIVE --password-file F --version {1,2}
                           [--iterations N] [--salt-hex H] [--swap-entries I,J]
                           (--entry NAME=PATH)...
    backup_archive_peer.py read ARCHIVE --password-file F [--extract-dir D]

The password is the password file's exact bytes (nothing is stripped), so that it never shows
in a process list. `read` prints one JSON object on success; on failure it prints nothing on
stdout, one word naming the failure on stderr, and exits 1. `write` removes its file on failure.
"""

import argparse
import base64
import hashlib
import json
import math
import os
import struct
import sys
import time

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"RAREVUDOZUVEVAZA"
KDF_ALGORITHM = "PBKDF2-HMAC-SHA256"
HEADER_KEYS = ("formatVersion", "createdAt", "appVersion", "kdfAlgorithm", "kdfIterations",
               "salt", "entryCount")
MAX_HEADER_LENGTH = 65536
MAX_SEALED_NAME_LENGTH = 8192
NONCE_LENGTH = 12
TAG_LENGTH = 16
SEAL_OVERHEAD = NONCE_LENGTH + TAG_LENGTH
REFERENCE_DATE_UNIX = 978307200  # 2001-01-01T00:00:00Z
INT64_MIN, INT64_MAX = -(2 ** 63), 2 ** 63 - 1
NAME_TAG, DATA_TAG = 0, 1


class ArchiveFailure(Exception):
    """A failure reported by the one word the format's error list uses for it."""

    def __init__(self, word):
        super().__init__(word)
        self.word = word


# --- key derivation and sealing -------------------------------------------------------------

def derive_key(password, salt, iterations):
    if len(password) < 8 or len(salt) == 0:
        raise ArchiveFailure("passwordTooShort")
    if not 0 < iterations < 2 ** 32:
        raise ArchiveFailure("keyDerivationFailed")
    return hashlib.pbkdf2_hmac("sha256", password, salt, iterations, 32)


def associated_data(version, prefix, index, part_tag):
    if version == 1:
        return None
    return prefix + struct.pack("<IB", index, part_tag)


def seal(key, plaintext, aad):
    nonce = os.urandom(NONCE_LENGTH)
    return nonce + AESGCM(key).encrypt(nonce, plaintext, aad)


def open_sealed(key, sealed, aad):
    if len(sealed) < SEAL_OVERHEAD:
        raise ArchiveFailure("wrongPassword")
    try:
        return AESGCM(key).decrypt(sealed[:NONCE_LENGTH], sealed[NONCE_LENGTH:], aad)
    except InvalidTag:
        raise ArchiveFailure("wrongPassword") from None


def open_part(key, sealed, aad, opened_any):
    """Once a part has opened, the password is known to be right: a part that fails after it is
    damage (or a part moved out of its place), not a wrong password."""
    try:
        return open_sealed(key, sealed, aad)
    except ArchiveFailure as failure:
        if opened_any and failure.word == "wrongPassword":
            raise ArchiveFailure("corruptArchive") from None
        raise


# --- header ---------------------------------------------------------------------------------

def _refuse_constant(name):
    # NaN and Infinity are not JSON; Python's parser would otherwise let them through.
    raise ValueError(name)


def _integer(value):
    if type(value) is not int or not INT64_MIN <= value <= INT64_MAX:
        raise ValueError("not an integer")
    return value


def _number(value):
    if type(value) not in (int, float) or not math.isfinite(value):
        raise ValueError("not a number")
    return value


def _string(value):
    if type(value) is not str:
        raise ValueError("not a string")
    return value


def decode_header(header_bytes):
    """The seven keys in any order, extra keys ignored; anything undecodable is corruptArchive."""
    try:
        obj = json.loads(header_bytes.decode("utf-8"), parse_constant=_refuse_constant)
        if type(obj) is not dict:
            raise ValueError("not an object")
        # Python lets "\ud800" through as a lone surrogate; that is no text, anywhere in the header.
        json.dumps(obj, ensure_ascii=False).encode("utf-8")
        return {
            "formatVersion": _integer(obj["formatVersion"]),
            "createdAt": _number(obj["createdAt"]),
            "appVersion": _string(obj["appVersion"]),
            "kdfAlgorithm": _string(obj["kdfAlgorithm"]),
            "kdfIterations": _integer(obj["kdfIterations"]),
            "salt": base64.b64decode(_string(obj["salt"]), validate=True),
            "entryCount": _integer(obj["entryCount"]),
        }
    except (ValueError, KeyError, TypeError, UnicodeDecodeError, RecursionError):
        raise ArchiveFailure("corruptArchive") from None


def validate_header(header, version):
    if header["formatVersion"] != version:
        raise ArchiveFailure("corruptArchive")
    if header["kdfAlgorithm"] != KDF_ALGORITHM:
        raise ArchiveFailure("implausibleArchive")
    if not 10_000 <= header["kdfIterations"] <= 10_000_000:
        raise ArchiveFailure("implausibleArchive")
    if not 16 <= len(header["salt"]) <= 64:
        raise ArchiveFailure("implausibleArchive")
    if not 1 <= header["entryCount"] <= 1_000_000:
        raise ArchiveFailure("implausibleArchive")


def encode_header(version, iterations, salt, entry_count):
    created_at = time.time() - REFERENCE_DATE_UNIX
    header = {
        "formatVersion": version,
        "createdAt": created_at,
        "appVersion": "peer-1",
        "kdfAlgorithm": KDF_ALGORITHM,
        "kdfIterations": iterations,
        "salt": base64.b64encode(salt).decode("ascii"),
        "entryCount": entry_count,
    }
    text = json.dumps(header, separators=(",", ":"))
    # The phone's encoder escapes "/"; readers must take the prefix as stored, so write it so.
    return text.replace("/", "\\/").encode("utf-8")


# --- reading --------------------------------------------------------------------------------

def read_exactly(handle, count):
    if count < 0:
        raise ArchiveFailure("corruptArchive")
    chunks = []
    remaining = count
    while remaining > 0:
        chunk = handle.read(remaining)
        if not chunk:
            raise ArchiveFailure("corruptArchive")
        chunks.append(chunk)
        remaining -= len(chunk)
    return b"".join(chunks)


def read_uint32(handle):
    return struct.unpack("<I", read_exactly(handle, 4))[0]


def read_uint64(handle):
    return struct.unpack("<Q", read_exactly(handle, 8))[0]


def read_preamble(handle):
    handle.seek(0)
    if read_exactly(handle, 16) != MAGIC:
        raise ArchiveFailure("notARarevudozUvevaza")
    version = read_uint32(handle)
    if version not in (1, 2):
        raise ArchiveFailure("unsupportedVersion")
    header_length = read_uint32(handle)
    if not 1 <= header_length <= MAX_HEADER_LENGTH:
        raise ArchiveFailure("implausibleArchive")
    header_bytes = read_exactly(handle, header_length)
    header = decode_header(header_bytes)
    validate_header(header, version)
    prefix = MAGIC + struct.pack("<II", version, header_length) + header_bytes
    return header, version, prefix


def read_archive(path, password, handler):
    """Derives the key from the header and hands every entry to handler(index, name, data)."""
    with open(path, "rb") as handle:
        header, version, _ = read_preamble(handle)
    key = derive_key(password, header["salt"], header["kdfIterations"])

    with open(path, "rb") as handle:
        size = handle.seek(0, os.SEEK_END)
        header, version, prefix = read_preamble(handle)
        handle.seek(len(prefix))
        opened_any = False
        for index in range(header["entryCount"]):
            name_length = read_uint32(handle)
            if name_length > MAX_SEALED_NAME_LENGTH:
                raise ArchiveFailure("implausibleArchive")
            sealed_name = read_exactly(handle, name_length)
            data_length = read_uint64(handle)
            if data_length > size - handle.tell():
                raise ArchiveFailure("corruptArchive")
            sealed_data = read_exactly(handle, data_length)
            name_bytes = open_part(key, sealed_name,
                                   associated_data(version, prefix, index, NAME_TAG), opened_any)
            opened_any = True
            try:
                name = name_bytes.decode("utf-8")
            except UnicodeDecodeError:
                raise ArchiveFailure("corruptArchive") from None
            data = open_part(key, sealed_data,
                             associated_data(version, prefix, index, DATA_TAG), opened_any)
            handler(index, name, data)
        if handle.tell() != size:
            raise ArchiveFailure("trailingData")
    return header, version


# --- writing --------------------------------------------------------------------------------

def write_archive(path, password, version, iterations, salt, entries, swap=None):
    """entries: list of (name, path). swap=(i, j) writes those two records in each other's
    place, each still sealed for its own index, as a hostile archive would be."""
    key = derive_key(password, salt, iterations)
    header_bytes = encode_header(version, iterations, salt, len(entries))
    if len(header_bytes) > MAX_HEADER_LENGTH:
        raise ArchiveFailure("implausibleArchive")
    prefix = MAGIC + struct.pack("<II", version, len(header_bytes)) + header_bytes

    order = list(range(len(entries)))
    if swap is not None:
        i, j = swap
        order[i], order[j] = order[j], order[i]
    try:
        with open(path, "wb") as handle:
            handle.write(prefix)
    except OSError:
        raise ArchiveFailure("corruptArchive") from None
    try:
        with open(path, "r+b") as handle:
            handle.seek(0, os.SEEK_END)
            for index in order:
                handle.write(seal_entry(key, version, prefix, index, entries[index]))
            handle.flush()
            os.fsync(handle.fileno())
    except BaseException:
        try:
            os.remove(path)
        except OSError:
            pass
        raise


def seal_entry(key, version, prefix, index, entry):
    name, source = entry
    with open(source, "rb") as data_file:
        data = data_file.read()
    sealed_name = seal(key, name, associated_data(version, prefix, index, NAME_TAG))
    sealed_data = seal(key, data, associated_data(version, prefix, index, DATA_TAG))
    return (struct.pack("<I", len(sealed_name)) + sealed_name
            + struct.pack("<Q", len(sealed_data)) + sealed_data)


# --- command line ---------------------------------------------------------------------------

def parse_entry(text):
    name, separator, source = text.partition("=")
    if not separator:
        raise argparse.ArgumentTypeError("an entry is NAME=PATH")
    # The name's bytes exactly as passed, whatever the locale.
    return os.fsencode(name), source


def parse_swap(text):
    first, _, second = text.partition(",")
    return int(first), int(second)


def read_password(path):
    with open(path, "rb") as handle:
        return handle.read()


def command_read(args):
    password = read_password(args.password_file)
    entries = []

    def handler(index, name, data):
        entries.append({"name": name, "size": len(data),
                        "sha256": hashlib.sha256(data).hexdigest()})
        if args.extract_dir is not None:
            with open(os.path.join(args.extract_dir, str(index)), "wb") as out:
                out.write(data)

    header, version = read_archive(args.archive, password, handler)
    json.dump({"version": version, "iterations": header["kdfIterations"], "entries": entries},
              sys.stdout)
    sys.stdout.write("\n")


def command_write(args):
    password = read_password(args.password_file)
    salt = bytes.fromhex(args.salt_hex) if args.salt_hex is not None else os.urandom(32)
    entries = args.entry or []
    if args.swap_entries is not None:
        i, j = args.swap_entries
        if not (0 <= i < len(entries) and 0 <= j < len(entries)):
            raise SystemExit("--swap-entries: no such entry")
    write_archive(args.archive, password, args.version, args.iterations, salt, entries,
                  args.swap_entries)


def main():
    parser = argparse.ArgumentParser(description="Independent backup archive reader and writer.")
    commands = parser.add_subparsers(dest="command", required=True)

    write = commands.add_parser("write")
    write.add_argument("archive")
    write.add_argument("--password-file", required=True)
    write.add_argument("--version", type=int, choices=(1, 2), required=True)
    write.add_argument("--iterations", type=int, default=210_000)
    write.add_argument("--salt-hex")
    write.add_argument("--swap-entries", type=parse_swap, metavar="I,J")
    write.add_argument("--entry", type=parse_entry, action="append", metavar="NAME=PATH")

    read = commands.add_parser("read")
    read.add_argument("archive")
    read.add_argument("--password-file", required=True)
    read.add_argument("--extract-dir")

    args = parser.parse_args()
    try:
        if args.command == "read":
            command_read(args)
        else:
            command_write(args)
    except ArchiveFailure as failure:
        print(failure.word, file=sys.stderr)
        return 1
    except OSError:
        print("fileError", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
