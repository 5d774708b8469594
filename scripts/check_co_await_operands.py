#!/usr/bin/env python3
"""Refuses temporaries that g++ 12 destroys twice: a braced temporary or a capturing lambda made
inside the operand of a `co_await`.

g++ 12 (Debian 12's compiler, which builds every Quorbel binary) destroys an aggregate temporary
made inside a `co_await` operand twice, and the captures of a capturing lambda made there too: with
a reference-counted member (a computed QString) that is a double free. A named local does not have
the fault, so such a value is held in a local first and the local is passed:

    const SpeechRecognitionFailureDiagnostic diagnostic{reason, std::nullopt, std::nullopt};
    co_await saveDiagnostic(diagnostic);

The check cannot see types, so it refuses every braced temporary in an operand (also of a class
with a constructor, also `{}`): the rule stays one a reader can apply at a glance. A temporary made
with parentheses (`Type(a, b)`) is not seen; for an aggregate the rule holds all the same.

The operand is read from `co_await` to the end of its full expression or of the argument or
condition it stands in. Comments and literals are ignored.

Usage:
  check_co_await_operands.py [PATH...]    checks the files and folders given (by default the
                                          sources of the repository); status 1 on a finding
  check_co_await_operands.py --planted FILE
                                          checks that the findings in FILE are exactly its lines
                                          marked "// planted" (status 1 otherwise)
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_FOLDERS = ("foundation", "product", "host", "tools", "tests")
# Files that hold findings on purpose: the check's own planted cases.
PLANTED_FOLDER = os.path.join("tests", "scripts", "co_await_planted")
EXTENSIONS = (".cpp", ".h")
# `operator co_await` declares an awaiter; it has no operand.
CO_AWAIT = re.compile(r"(?<!operator )\bco_await\b")
IDENTIFIER_CHAR = re.compile(r"[A-Za-z0-9_]")
PAIRS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = set(PAIRS.values())


# Comments, raw string literals, string and character literals (a digit separator as in 1'000 is
# none), in the order the lexer tries them.
LEXEMES = re.compile("|".join([
    r"//[^\n]*",
    r"/\*.*?(?:\*/|\Z)",
    r'\b(?:u8|[uUL])?R"([^(\s]*)\(.*?\)\1"',
    r'"(?:\\.|[^"\\\n])*"',
    r"(?<![0-9A-Za-z])'(?:\\.|[^'\\\n])*'",
]), re.DOTALL)


def blank_out_comments_and_literals(text):
    """The text with comments and literals replaced by spaces (line feeds kept, so offsets and
    line numbers stay)."""
    return LEXEMES.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def matching(code, start):
    """The index of the bracket that closes the one at `start` (or the end of the text)."""
    depth = 0
    for j in range(start, len(code)):
        if code[j] in PAIRS:
            depth += 1
        elif code[j] in CLOSERS:
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def previous_significant(code, index, floor):
    j = index - 1
    while j >= floor and code[j].isspace():
        j -= 1
    return code[j] if j >= floor else ""


def operand_end(code, start):
    """Where the operand that starts at `start` ends: at a ';' or ',' outside brackets, or at a
    bracket that closes one opened before it."""
    depth = 0
    for j in range(start, len(code)):
        c = code[j]
        if c in PAIRS:
            depth += 1
        elif c in CLOSERS:
            if depth == 0:
                return j
            depth -= 1
        elif c in ";," and depth == 0:
            return j
    return len(code)


def lambda_body(code, introducer_end, limit):
    """The index of the opening brace of the body of the lambda whose introducer ends (']') at
    `introducer_end`, or None when no body follows (then it was no lambda)."""
    j = introducer_end + 1
    while j < limit:
        c = code[j]
        if c.isspace():
            j += 1
        elif c == "(":
            j = matching(code, j) + 1
        elif c == "<":
            close = code.find(">", j)
            j = limit if close < 0 else close + 1
        elif c == "{":
            return j
        elif c in ";,)]}":
            return None
        else:
            j += 1  # specifiers and a trailing return type
    return None


def findings_in_operand(code, start, end):
    """(offset, what) of each braced temporary and capturing lambda between start and end."""
    found = []
    j = start
    while j < end:
        c = code[j]
        if c == "[":
            before = previous_significant(code, j, start)
            close = matching(code, j)
            is_subscript = before != "" and (IDENTIFIER_CHAR.match(before) or before in ")]>")
            is_attribute = code.startswith("[[", j)
            body = None if is_subscript or is_attribute else lambda_body(code, close, end)
            if body is not None:
                if code[j + 1:close].strip():
                    found.append((j, "a capturing lambda"))
                j = matching(code, body) + 1
                continue
        elif c == "{":
            found.append((j, "a braced temporary"))
            j = matching(code, j) + 1
            continue
        j += 1
    return found


def check_text(text):
    """(line, what, snippet) for each finding in one source text."""
    code = blank_out_comments_and_literals(text)
    results = []
    seen = set()
    for match in CO_AWAIT.finditer(code):
        start = match.end()
        end = operand_end(code, start)
        for offset, what in findings_in_operand(code, start, end):
            if offset in seen:
                continue
            seen.add(offset)
            line = code.count("\n", 0, offset) + 1
            snippet = " ".join(text[match.start():min(end, match.start() + 160)].split())
            results.append((line, what, snippet))
    return results


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, subfolders, files in os.walk(path):
            subfolders[:] = sorted(s for s in subfolders
                                   if not s.startswith("build") and
                                   os.path.relpath(os.path.join(folder, s), ROOT) != PLANTED_FOLDER)
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(folder, name)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def check_planted(path):
    text = read(path)
    planted = {number for number, line in enumerate(text.split("\n"), 1) if "// planted" in line}
    found = {line for line, _, _ in check_text(text)}
    if not planted:
        print(f"{path}: no line is marked // planted")
        return 1
    for line in sorted(planted - found):
        print(f"{path}:{line}: planted case not found")
    for line in sorted(found - planted):
        print(f"{path}:{line}: found, but not planted")
    return 0 if planted == found else 1


def main(arguments):
    if arguments[:1] == ["--planted"]:
        return check_planted(arguments[1])
    paths = arguments or [os.path.join(ROOT, folder) for folder in SOURCE_FOLDERS]
    count = 0
    for path in source_files(paths):
        text = read(path)
        if "co_await" not in text:
            continue
        for line, what, snippet in check_text(text):
            print(f"{os.path.relpath(path)}:{line}: {what} inside a co_await operand "
                  f"(g++ 12 destroys it twice; hold it in a local first): {snippet}")
            count += 1
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
