#!/usr/bin/python3
"""Checks the cross-built Windows module from Linux: x64, exactly the VST3 entry points
exported, only Windows' own DLLs imported, and the version resource field by field.
Arguments: the module, and the project's version it must carry."""
import sys

import pefile

SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll", "winmm.dll", "wininet.dll", "ws2_32.dll",
    "iphlpapi.dll", "winspool.drv", "dxgi.dll", "d2d1.dll", "dwrite.dll", "opengl32.dll", "wsock32.dll",
}

def expected_strings(version):
    return {
        "CompanyName": "mondevolti",
        "FileDescription": "corvalisk",
        "FileVersion": version,
        "ProductName": "corvalisk",
        "ProductVersion": version,
    }


def fail(message):
    print(f"check_module: {message}")
    sys.exit(1)


def main(path, version):
    pe = pefile.PE(path)

    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        fail(f"machine type {hex(pe.FILE_HEADER.Machine)} is not x64")
    if not pe.is_dll():
        fail("not a DLL")

    exports = sorted(e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols if e.name)
    if exports != ["ExitDll", "GetPluginFactory", "InitDll"]:
        fail(f"exports {exports}")

    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    foreign = [dll for dll in imports if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")]
    if foreign:
        fail(f"imports beyond Windows system DLLs: {foreign}")

    fixed = pe.VS_FIXEDFILEINFO[0]
    file_version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
                    fixed.FileVersionLS & 0xFFFF)
    product_version = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                       fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    if file_version != tuple(int(part) for part in version.split(".")) + (0,):
        fail(f"fixed file version {file_version}")
    if product_version != (0, 0, 0, 0):
        fail(f"fixed product version {product_version}")

    tables, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode().lower()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry.get(b"Translation"))

    if list(tables) != ["040904e4"]:
        fail(f"string tables {list(tables)}, expected language 0x0409 with code page 1252 only")
    if tables["040904e4"] != expected_strings(version):
        fail(f"strings {tables['040904e4']}")
    if [t.decode() if isinstance(t, bytes) else t for t in translations] != ["0x0409 0x04e4"]:
        fail(f"translations {translations}")

    print(f"check_module: {path}: x64 DLL, exports {', '.join(exports)}; imports {', '.join(imports)}; "
          f"file version {version}.0, product version 0.0.0.0, strings and translation as expected")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
