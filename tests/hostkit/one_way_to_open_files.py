#!/usr/bin/python3
"""Every file a user names or a command finds is opened, looked at and
read through hostkit/user_files (UTF-8 names, wide calls on Windows, the
kind and size asked before reading).  A call that opens or stats a path
anywhere else in the program's sources bypasses all of that: this check
lists each one, outside the few that must be where they are (ALLOWED).

Usage: one_way_to_open_files.py SOURCE_ROOT"""

import pathlib
import re
import sys

FOLDERS = ["hostkit", "tovanhost", "host", "functions", "numerics"]
THE_FILE_FUNCTIONS = "hostkit/user_files.cpp"

# Calls that open, create or stat a file by its name.
OPENS_A_PATH = re.compile(
    r"\b(?:_?w?fopen|_?w?freopen|_w?fsopen|_?w?s?open|openat|creat|CreateFile[AW]?|OpenFile"
    r"|(?:std::)?[io]?fstream|(?:std::)?filebuf|_?w?stat(?:64|i64|32)?|lstat|fstatat|statx"
    r"|mks?temps?|mkostemps?|tmpfile|dlopen|LoadLibrary(?:Ex)?[AW]?|opendir|FindFirstFile\w*)\s*[({]"
    r"|\b(?:std::)?[io]?fstream\s+\w+\s*[({]")

# (file, what the line holds, why it may): each must still match a line.
ALLOWED = [
    ("hostkit/dynamic_library.cpp", r"\bdlopen\(",
     "the system loader opens the module itself, after module_file_problem has read it through user_files"),
    ("hostkit/dynamic_library.cpp", r"\bLoadLibraryW\(",
     "the system loader opens the module itself, after module_file_problem has read it through user_files"),
    ("tovanhost/output_file.cpp", r"\bCreateFileW\(wide\.c_str\(\), GENERIC_WRITE \| DELETE,",
     "the temporary file beside -o's target is created, never opened: CREATE_NEW, no user's file"),
    ("tovanhost/output_file.cpp", r"\bopen\(name\.c_str\(\), O_WRONLY \| O_CREAT \| O_EXCL",
     "the temporary file beside -o's target is created, never opened: O_EXCL, no user's file"),
    ("tovanhost/output_file.cpp", r"\bopen\(folder\.c_str\(\), O_TMPFILE",
     "the unnamed temporary file in -o's folder: no user's file"),
    ("tovanhost/output_file.cpp", r"\bopen\(folder\.c_str\(\), O_RDONLY \| O_DIRECTORY",
     "-o's folder opened to sync the rename, never read"),
    ("tovanhost/output_file.cpp", r"\blstat\(target\.c_str\(\)",
     "-o follows symbolic links one by one to replace the link's target"),
    ("tovanhost/output_file.cpp", r"\bCreateFileW\(wide\.c_str\(\), GENERIC_WRITE, FILE_SHARE_READ",
     "-o's target asked whether another program holds it, on Windows, never written or read"),
    ("tovanhost/output_file.cpp", r"\bopen\(\s+, fd == 0 \? O_WRONLY",
     "the null device on a standard descriptor closed at start: no user's file"),
    ("tovanhost/output_file.cpp", r"\b_wopen\(L\s+, fd == 0 \? _O_WRONLY",
     "the null device on a standard descriptor closed at start: no user's file"),
]


def code_only(text):
    """The text with comments and string and character literals blanked
    (line ends kept, so that line numbers stay)."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def main():
    root = pathlib.Path(sys.argv[1])
    allowed_used = set()
    found = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".c", ".cc", ".cpp", ".h", ".hpp") or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            if name == THE_FILE_FUNCTIONS:
                continue
            original = path.read_text(encoding="utf-8").split("\n")
            for number, line in enumerate(code_only(path.read_text(encoding="utf-8")).split("\n"), 1):
                if not OPENS_A_PATH.search(line):
                    continue
                rule = next((i for i, (file, holds, _) in enumerate(ALLOWED)
                             if file == name and re.search(holds, line)), None)
                if rule is None:
                    found.append(f"{name}:{number}: {original[number - 1].strip()}")
                else:
                    allowed_used.add(rule)
    for message in found:
        print(f"{message}\n  opens or stats a path itself: use hostkit/user_files.h")
    stale = [ALLOWED[i] for i in range(len(ALLOWED)) if i not in allowed_used]
    for file, holds, _ in stale:
        print(f"ALLOWED names a call that is no longer there ({file}: {holds}): remove it")
    return 1 if found or stale else 0


if __name__ == "__main__":
    sys.exit(main())
