"""The digests of files and bytes, and of the integrity strings that npm's lock files hold."""

import base64
import hashlib


def sha256_file(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for chunk in iter(lambda: file.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def artifact_digests(data: bytes) -> dict[str, str]:
    """The digests that an SBOM gives an artifact and its program, by CycloneDX's names."""
    return {"SHA-256": hashlib.sha256(data).hexdigest(), "SHA-512": hashlib.sha512(data).hexdigest()}


def from_integrity(integrity: str) -> tuple[str, str]:
    """An npm integrity string ("sha512-BASE64") as its algorithm and hexadecimal digest."""
    algorithm, _, value = integrity.partition("-")
    return algorithm, base64.b64decode(value).hex()
