"""The size rule of the lint step: product files up to 500 lines, functions up to 80.

Reads the file names to check from stdin (NUL-separated, as `git ls-files -z` gives them),
measures C++ functions with Universal Ctags (its `end:` field) and Python functions with the
ast module, and prints one line per finding. A file or function may be longer where the README
of its folder says why, on a line of its own:

    - Over the size rule: `NAME` (a reason)

NAME is the file's name, or `FILE:FUNCTION` for one function. Exit 1 on any finding without
such a line, 0 otherwise.
"""

import ast
import functools
import os
import re
import subprocess
import sys

MAX_FILE_LINES = 500
MAX_FUNCTION_LINES = 80
EXCEPTION = re.compile(r"^- Over the size rule: `([^`]+)`")


@functools.lru_cache(maxsize=None)
def exceptions_of(folder):
    """The names that the folder's README lets past the rule."""
    names = set()
    try:
        with open(os.path.join(folder, "README.md"), encoding="utf-8") as readme:
            for line in readme:
                match = EXCEPTION.match(line)
                if match:
                    names.add(match.group(1))
    except FileNotFoundError:
        pass
    return names


def cpp_functions(paths):
    """(path, function, lines) of every C++ function that ctags finds with its end."""
    if not paths:
        return []
    done = subprocess.run(
        ["ctags", "--kinds-c++=f", "--fields=+ne", "--language-force=C++", "-o", "-", "-L", "-"],
        input="\n".join(paths), capture_output=True, text=True, check=True)
    found = []
    for row in done.stdout.splitlines():
        parts = row.split("\t")
        fields = dict(p.split(":", 1) for p in parts[3:] if ":" in p)
        if "line" in fields and "end" in fields:
            length = int(fields["end"]) - int(fields["line"]) + 1
            found.append((parts[1], parts[0], length))
    return found


def python_functions(path):
    with open(path, encoding="utf-8") as source:
        tree = ast.parse(source.read(), path)
    return [(path, node.name, node.end_lineno - node.lineno + 1) for node in ast.walk(tree)
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef))]


def findings(paths):
    out = []
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as text:
            lines = sum(1 for _ in text)
        if lines > MAX_FILE_LINES:
            out.append((path, os.path.basename(path), f"{lines} lines (at most {MAX_FILE_LINES})"))
    functions = cpp_functions([p for p in paths if p.endswith((".cpp", ".h"))])
    for path in paths:
        if path.endswith(".py"):
            functions += python_functions(path)
    for path, name, length in functions:
        if length > MAX_FUNCTION_LINES:
            out.append((path, f"{os.path.basename(path)}:{name}",
                        f"function {name}: {length} lines (at most {MAX_FUNCTION_LINES})"))
    return [(path, text) for path, name, text in out
            if name not in exceptions_of(os.path.dirname(path) or ".")]


def main():
    paths = [p for p in sys.stdin.read().split("\0") if p]
    found = findings(paths)
    for path, text in found:
        print(f"{path}: {text}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
